// SPDX-License-Identifier: Apache-2.0
// The settings powerhost's process hands the module's program, down a pipe
// as at a run's start: what the module's process gets is what was sent,
// every kind of event and a malformed line included, however long the
// script; and bytes that are not settings are refused, not guessed at.
#include "tools/powerhost/module_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sim/table_nodes.h"
#include "tools/powerhost/options.h"

namespace {

using namespace powerhost;

// Sent by one thread while the other receives, as by two processes.
std::optional<ModuleSettings> through_a_pipe(const Options& options, const Script& script) {
    // pipe2 puts the read end in ends[0] and the write end in ends[1].
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Written by the sender's thread and read only after the join, which orders the two, so it
    // needs no lock.
    bool sent = false;
    std::thread sender([&] {
        sent = send_settings(ends[1], options, script);
        // Closing the write end is what gives the reader an end of file after the last byte.
        close(ends[1]);
    });
    // Receiving goes on while the sender still writes. Joining first would hang on settings larger
    // than the pipe's buffer, as the sender would wait for room that nobody makes.
    std::optional<ModuleSettings> received = receive_settings(ends[0]);
    sender.join();
    // The read end stays open until the sender is done, since a write to a pipe without a reader
    // raises SIGPIPE.
    close(ends[0]);
    EXPECT_TRUE(sent);
    return received;
}

// Shared by the round trip and the refusal test. The latter looks for the first node's path in the
// sent bytes, so the profile has to keep that node.
Options options_of_a_run() {
    Options options;
    options.module = "/a/power.ovra.so";
    options.simulate = true;
    options.profile = {{sim::kNodeTable[0].path, sim::NodeState::busy},
                       {sim::kNodeTable[1].path, sim::NodeState::missing}};
    options.device_control = "/sys/kernel/debug/powersim/control";
    options.log_priority = 6;
    options.fixed_stamps = true;
    options.implicit_init = false;
    return options;
}

TEST(ModuleSettingsTest, TheModulesProcessGetsWhatPowerhostsHas) {
    const Options options = options_of_a_run();
    // The numbers sit at the edges of 32 bits: 0x7fffffff is the largest signed value, 4294967295
    // the largest unsigned one.
    std::string text = "init\ninteractive off\nhint 0x7fffffff 42\nboost 4294967295\n";
    text += "device " + std::string(sim::kNodeTable[2].name) + " short\n# a comment\nboost -1\n";
    ScriptSource source{{"interactive 7", "hint vsync"}, true, "demo.script", text};
    const Script script = parse_script(source);
    // Without a malformed line in the source, the comparisons at the end would have nothing to
    // compare.
    ASSERT_TRUE(script.malformed);
    const std::optional<ModuleSettings> got = through_a_pipe(options, script);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->options, options);
    const Script& copy = got->script;
    // The sizes have to match before the loop indexes both scripts by the same i. Label and text
    // are asked of the copy itself, so what it needs to look them up must have travelled too.
    ASSERT_EQ(copy.items.size(), script.items.size());
    for (std::size_t i = 0; i < script.items.size(); ++i) {
        EXPECT_EQ(copy.items[i].event, script.items[i].event) << i;
        EXPECT_EQ(copy.label(static_cast<std::uint32_t>(i)), script.label(static_cast<std::uint32_t>(i)));
        EXPECT_EQ(copy.text(copy.items[i]), script.text(script.items[i]));
    }
    ASSERT_TRUE(copy.malformed);
    EXPECT_EQ(copy.malformed->index, script.malformed->index);
    EXPECT_EQ(copy.malformed->origin, script.malformed->origin);
    EXPECT_EQ(copy.malformed->text, script.malformed->text);
    EXPECT_EQ(copy.malformed->error, script.malformed->error);
}

TEST(ModuleSettingsTest, AScriptLongerThanThePipeHoldsComesWhole) {
    // The lines add up to about 2.5 MB, while a Linux pipe holds 64 KiB by default, so the sender
    // has to block and resume many times.
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        text += "boost " + std::to_string(i) + "\n";
    }
    const Script script = parse_script(ScriptSource{{}, true, "stdin", text});
    const std::optional<ModuleSettings> got = through_a_pipe(Options{}, script);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->script.items.size(), 200000u);
    EXPECT_EQ(got->script.items.back().event, Event(BoostEvent{199999}));
    EXPECT_EQ(got->script.label(199999), "boost 199999  [stdin:200000]");
}

TEST(ModuleSettingsTest, WhatIsNotSettingsIsRefused) {
    // Cut short anywhere, or with a byte too many, or a node no table has.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // One real message is captured as raw bytes here, and the cases below are made by altering it.
    std::thread sender([&] {
        (void)send_settings(ends[1], options_of_a_run(),
                            parse_script(ScriptSource{{"boost 1"}, false, {}, {}}));
        close(ends[1]);
    });
    std::string whole;
    char chunk[4096];
    // The loop ends when read returns 0, which takes the sender's close of the write end.
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
        whole.append(chunk, static_cast<std::size_t>(n));
    }
    sender.join();
    close(ends[0]);
    // Writes everything before anything is read, on one thread, so it suits only messages that fit
    // in the pipe's buffer, as this one-event script does.
    const auto received = [](const std::string& bytes) {
        int pipe_ends[2];
        EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        EXPECT_EQ(write(pipe_ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Closed before receiving, so that a message cut short meets the end of the file instead
        // of a wait for more.
        close(pipe_ends[1]);
        const bool taken = receive_settings(pipe_ends[0]).has_value();
        close(pipe_ends[0]);
        return taken;
    };
    // The unaltered bytes must be taken, or the refusals below would prove nothing about the
    // alterations.
    ASSERT_TRUE(received(whole));
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(received(whole.substr(0, cut))) << "cut at " << cut << " of " << whole.size();
    }
    EXPECT_FALSE(received(whole + "x"));
    std::string other_node = whole;
    const std::string path(sim::kNodeTable[0].path);
    // Both the 10 characters taken out and those put in make the same length, so the sizes in the
    // message still hold and only the path itself can be the reason to refuse.
    other_node.replace(other_node.find(path), 10, "/tmp/power");
    EXPECT_FALSE(received(other_node));
}

}  // namespace
