// SPDX-License-Identifier: Apache-2.0
// A module whose process turns on powerhost: it stops itself, signals
// powerhost, leaves processes behind, leaves its process group, takes over
// its own descriptors, floods the doorbell, logs control bytes, opens a path
// of a megabyte.
// powerhost's process outlasts it all: one message, a documented exit code,
// the report whole and bounded, and nothing the module started left running.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

const char kNodesHeader[] = "nodes: state, accepted writes, last value";

HostRun hostile(const std::vector<std::string>& events, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"--simulate"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(fixture_path("hostile"));
    for (const std::string& event : events) {
        args.push_back("-e");
        args.push_back(event);
    }
    return run_powerhost(args);
}

// The numbers on the module's "left behind N" lines.
std::vector<pid_t> left_behind(const std::string& out) {
    std::vector<pid_t> pids;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("left behind ", 0) == 0) {
            pids.push_back(static_cast<pid_t>(std::stol(line.substr(12))));
        }
    }
    return pids;
}

struct StreamCase {
    const char* name;
    const char* event;  // a hint 48: what the module writes into the report stream
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    std::vector<std::string> out;  // in this order on standard output
    friend std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }
};

const char kBroke[] = "powerhost: the module's process broke the report stream in ";

class ReportStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReportStreamTest, WhatTheModuleWritesIntoItEndsTheRunAsTold) {
    const StreamCase& c = GetParam();
    const HostRun run = hostile({"interactive on", c.event}, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, c.err);
    // What was decoded before is kept: the events, the trace, the node table.
    EXPECT_TRUE(has_lines_in_order(run.out, c.out)) << run.out;
    // And nothing after the break, though it came in the same take (hint 48 10).
    EXPECT_EQ(run.out.find("after the break"), std::string::npos) << run.out;
}

std::vector<std::string> kept(const std::string& event) {
    return {"> interactive on  [-e 1]", "> " + event + "  [-e 2]",
            "trace: 0 file calls on /sys/power, in order", kNodesHeader};
}

INSTANTIATE_TEST_SUITE_P(
    Scribbles, ReportStreamTest,
    ::testing::Values(
        StreamCase{"AnEmptyFrame",
                   "hint 48",
                   {},
                   8,
                   kBroke + std::string("hint 48  [-e 2]: a frame of 0 bytes\n"),
                   kept("hint 48")},
        StreamCase{
            "ACountBeyondTheRing",
            "hint 48 1",
            {},
            8,
            kBroke + std::string("hint 48 1  [-e 2]: its counts of what it wrote stand behind what was "
                                 "read, or beyond what the stream holds\n"),
            kept("hint 48 1")},
        StreamCase{
            "ACountBehindTheReader",
            "hint 48 2",
            {},
            8,
            kBroke + std::string("hint 48 2  [-e 2]: its counts of what it wrote stand behind what was "
                                 "read, or beyond what the stream holds\n"),
            kept("hint 48 2")},
        StreamCase{
            "AnEventTheScriptHasNot",
            "hint 48 3",
            {},
            8,
            kBroke + std::string("hint 48 3  [-e 2]: a stage for event 1000, which the script has not\n"),
            kept("hint 48 3")},
        StreamCase{"AStageTheRunHasLeftBehind",
                   "hint 48 6",
                   {},
                   8,
                   kBroke + std::string("hint 48 6  [-e 2]: a stage out of the run's order\n"),
                   kept("hint 48 6")},
        // Taken again, it would start the stage's clock anew, as often as it is sent.
        StreamCase{"TheStageItIsIn",
                   "hint 48 7",
                   {},
                   8,
                   kBroke + std::string("hint 48 7  [-e 2]: a stage out of the run's order\n"),
                   kept("hint 48 7")},
        StreamCase{"AnEventJustPastTheScript",
                   "hint 48 8",
                   {},
                   8,
                   kBroke + std::string("hint 48 8  [-e 2]: a stage for event 2, which the script has not\n"),
                   kept("hint 48 8")},
        StreamCase{
            "AForgedStageWithTextBehindIt",
            "hint 48 10",
            {},
            8,
            kBroke + std::string("hint 48 10  [-e 2]: a stage for event 1000, which the script has not\n"),
            kept("hint 48 10")},
        // "Every event ran", forged while one is still to run: a false success.
        StreamCase{
            "AnOutcomeOfEveryEventBeforeTheLast",
            "hint 48 9",
            {},
            8,
            kBroke + std::string("hint 48 9  [-e 2]: an outcome that every event ran, before the last of "
                                 "them did\n"),
            kept("hint 48 9")},
        // Forged ahead of the run's own, which is then the second.
        StreamCase{
            "ASecondOutcome",
            "hint 48 11",
            {},
            8,
            "powerhost: the module's process broke the report stream after hint 48 11  [-e 2]: a second "
            "outcome\n",
            kept("hint 48 11")},
        // A forged stage moves the clock on once, and no further: the hang is still told.
        StreamCase{"AForgedStageThenAHang",
                   "hint 48 4",
                   {"--timeout", "1"},
                   7,
                   "powerhost: the module hung at exit: no return after 1 s (--timeout)\n",
                   kept("hint 48 4")},
        StreamCase{"TextWithRawControlBytes",
                   "hint 48 5",
                   {},
                   0,
                   "",
                   {"> hint 48 5  [-e 2]", "red\\x1b[31m\\t", kNodesHeader}}),
    param_name);

TEST(StoppedModuleTest, IsContinuedNotToldAsAnEnd) {
    // Stopped by its own signal, and as powerhost's tracee (PTRACE_TRACEME,
    // which a sandbox refuses): either way it goes on, also under --timeout,
    // and the run is done.
    for (const char* event : {"hint 40", "hint 40 1"}) {
        const HostRun run = hostile({event, "interactive on"}, {"--timeout", "20", "--sandbox=never"});
        EXPECT_EQ(run.exit_code, 0) << event << ": " << run.err;
        EXPECT_EQ(run.err, "") << event;
        EXPECT_TRUE(has_lines_in_order(
            run.out, {"> " + std::string(event) + "  [-e 1]", "> interactive on  [-e 2]", kNodesHeader}))
            << run.out;
    }
}

struct SignalCase {
    const char* name;
    int signal;
    int exit_code;
    const char* words;
    friend std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }
};

class EndSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndSignalTest, EndsTheRunWithTheReportAndTheShellsExitCode) {
    // The module sends it to powerhost, then never returns, and would not die
    // with it. Without a sandbox: in one, powerhost is out of its reach.
    const SignalCase& c = GetParam();
    const std::string event = "hint 41 " + std::to_string(c.signal);
    const HostRun run = hostile({"hint 45", event}, {"--sandbox=never"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, "powerhost: ended by " + std::string(c.words) + " in " + event + "  [-e 2]\n");
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"> " + event + "  [-e 2]", "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out;
    // The module's process told its number before it signalled.
    const std::vector<pid_t> pids = left_behind(run.out);
    ASSERT_EQ(pids.size(), 1u) << run.out;
    EXPECT_FALSE(running(pids[0])) << "the module's process outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130, "SIGINT (interrupted)"},
                                           SignalCase{"Terminate", SIGTERM, 143, "SIGTERM (terminated)"},
                                           SignalCase{"HangUp", SIGHUP, 129, "SIGHUP (Hangup)"},
                                           // Any other that would end powerhost without a word.
                                           SignalCase{"Quit", SIGQUIT, 131, "SIGQUIT (Quit)"},
                                           SignalCase{"UserSignal", SIGUSR1, 138,
                                                      "SIGUSR1 (User defined signal 1)"},
                                           SignalCase{"Alarm", SIGALRM, 142, "SIGALRM (Alarm clock)"}),
                         param_name);

TEST(EndSignalTest, CtrlCOnAHungModuleShowsWhatItDid) {
    // As a terminal sends it: to powerhost's whole process group.
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hang_init"), "-e", "boost 1"};
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for("> init", false, 10000)) << live.out();
    // The module's process, and its sandbox's first one where it has a sandbox.
    const std::vector<pid_t> children = live.children();
    ASSERT_FALSE(children.empty());
    live.signal_group(SIGINT);
    const HostRun run = live.finish();
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_EQ(run.err,
              "powerhost: ended by SIGINT (interrupted) in init  [before the events: none of them is an "
              "init]\n");
    EXPECT_TRUE(has_lines_in_order(run.out,
                                   {"trace: 1 file calls on /sys/power, in order",
                                    "   1  open /sys/power/wait_for_fb_status O_WRONLY -> fd", kNodesHeader}))
        << run.out;
    for (const pid_t child : children) {
        EXPECT_FALSE(running(child)) << "the module's process outlived the run";
    }
}

// A run held up on standard output: a pipe that nobody reads yet, filled by
// the module's log, so that powerhost waits in a write when the signal comes.
LiveRun& held_up_on_output(LiveRun& live, std::vector<pid_t>& children) {
    for (int waited_ms = 0; children.empty() && waited_ms < 10000; waited_ms += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = live.children();
    }
    // Time for the log to fill the pipe and the report stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return live;
}

RunSetup held_up_setup() {
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hostile"), "-e", "hint 47 20000", "-e", "hint 48 99"};
    setup.out = Output::pipe;
    return setup;
}

TEST(EndSignalTest, ASignalEndsARunHeldUpOnStandardOutputAndTheReportFollows) {
    // The module's process is killed at once, not once someone reads; the
    // report is written as the output takes it.
    LiveRun live(held_up_setup());
    std::vector<pid_t> children;
    held_up_on_output(live, children);
    ASSERT_FALSE(children.empty());
    live.signal_group(SIGINT);
    for (const pid_t child : children) {
        if (sandbox_init(child)) {
            continue;  // ended with the rest, once powerhost is done with the report
        }
        for (int waited_ms = 0; running(child) && waited_ms < 10000; waited_ms += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(running(child)) << "the module's process ran on while powerhost waited on its output";
    }
    const HostRun run = live.finish();
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_EQ(run.err, "powerhost: ended by SIGINT (interrupted) in hint 47 20000  [-e 1]\n");
    EXPECT_TRUE(has_lines_in_order(run.out, {"trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
}

TEST(EndSignalTest, ASecondSignalGivesUpAReportTheOutputWillNotTake) {
    LiveRun live(held_up_setup());
    std::vector<pid_t> children;
    held_up_on_output(live, children);
    ASSERT_FALSE(children.empty());
    live.signal_group(SIGINT);
    // The first one waits for the output to take the report.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(running(live.pid())) << "the first signal gave the report up";
    live.signal_group(SIGINT);
    const HostRun run = live.finish_unread();
    EXPECT_EQ(run.exit_code, 130) << run.err << "(a hang shows as " << kHung << ")";
    // Given up on purpose: no word of a failed output.
    EXPECT_EQ(run.err, "powerhost: ended by SIGINT (interrupted) in hint 47 20000  [-e 1]\n");
}

TEST(LeftBehindTest, NothingTheModuleStartedOutlivesTheRun) {
    // A plain child, one in a session of its own, an orphaned grandchild in
    // a session of its own, one in a session of its own with a child of its
    // own (which comes back to powerhost only once its parent is killed),
    // and one started by a constructor. Without a sandbox, whose end would
    // end them all: powerhost ends them itself.
    struct LeftCase {
        std::string module;
        std::string event;
        std::size_t processes;
    };
    for (const LeftCase& c : {LeftCase{"hostile", "hint 42 0", 1},
                              {"hostile", "hint 42 1", 1},
                              {"hostile", "hint 42 2", 1},
                              {"hostile", "hint 42 3", 2},
                              {"leave_behind_at_load", "interactive on", 1}}) {
        const HostRun run =
            run_powerhost({"--simulate", "--sandbox=never", fixture_path(c.module), "-e", c.event});
        EXPECT_EQ(run.exit_code, 0) << c.module << " " << c.event << ": " << run.err;
        const std::vector<pid_t> pids = left_behind(run.out);
        ASSERT_EQ(pids.size(), c.processes) << run.out;
        for (const pid_t pid : pids) {
            EXPECT_FALSE(running(pid)) << c.module << " " << c.event << ": process " << pid << " still runs";
        }
    }
}

TEST(LeftBehindTest, AModuleProcessOutOfItsGroupIsEndedToo) {
    // It joins powerhost's group: killing its own group no longer reaches it.
    const HostRun run = hostile({"hint 49"}, {"--timeout", "1"});
    EXPECT_EQ(run.exit_code, 7) << run.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(run.err, "powerhost: the module hung in hint 49  [-e 1]: no return after 1 s (--timeout)\n");
}

TEST(DescriptorTest, WhatTheModuleDoesToItsOwnLeavesTheReportWhole) {
    // Every descriptor of its process closed, its standard output and error
    // onto a full device, or its standard output cut and rewound: powerhost's
    // own output is not the module's.
    for (const char* event : {"hint 43", "hint 43 1", "hint 43 2"}) {
        const HostRun run = hostile({event, "hint 45"});
        EXPECT_EQ(run.exit_code, 0) << event << ": " << run.err;
        EXPECT_EQ(run.err, "") << event;
        EXPECT_TRUE(
            has_lines_in_order(run.out, {"> " + std::string(event) + "  [-e 1]", "> hint 45  [-e 2]",
                                         "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
            << event << "\n"
            << run.out;
        EXPECT_EQ(run.out.find("lost"), std::string::npos) << "the full device took it, not powerhost";
    }
}

TEST(DescriptorTest, NothingToReadIsNoBusyWait) {
    // The module sleeps a second: after the writer rang the doorbell (the
    // log fills half the stream), after the module closed the descriptor
    // the writer rings on, or every one of its descriptors, its standard
    // output and error with them. powerhost waits, it does not spin: the
    // second costs it less than half a second of CPU more than the same run
    // without the sleep, whatever the rest of the run costs on this machine
    // (a sanitizer's build, a loaded one).
    struct SleepCase {
        std::vector<std::string> sleeping;
        std::vector<std::string> awake;
    };
    for (const SleepCase& c : {SleepCase{{"hint 47 20000", "hint 51 1000"}, {"hint 47 20000", "hint 51 0"}},
                               SleepCase{{"hint 44 1000"}, {"hint 44 0"}},
                               SleepCase{{"hint 43", "hint 44 1000"}, {"hint 43", "hint 44 0"}}}) {
        const HostRun sleeping = hostile(c.sleeping);
        const HostRun awake = hostile(c.awake);
        EXPECT_EQ(sleeping.exit_code, 0) << c.sleeping.front() << ": " << sleeping.err;
        EXPECT_EQ(awake.exit_code, 0) << c.awake.front() << ": " << awake.err;
        EXPECT_LT(sleeping.cpu_seconds - awake.cpu_seconds, 0.5)
            << c.sleeping.front() << ": powerhost spun while the module slept (" << sleeping.cpu_seconds
            << " s of CPU against " << awake.cpu_seconds << " s without the sleep)";
    }
}

TEST(DescriptorTest, ADoorbellRungWithoutPauseHoldsNoTimeout) {
    // The module's own process keeps the doorbell full: powerhost answers
    // it and goes on to keep time.
    const HostRun run = hostile({"hint 50"}, {"--timeout", "1"});
    EXPECT_EQ(run.exit_code, 7) << run.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(run.err, "powerhost: the module hung in hint 50  [-e 1]: no return after 1 s (--timeout)\n");
}

TEST(LogLineTest, ControlBytesInTheTagAndTextAreEscaped) {
    const HostRun run =
        run_powerhost({"--simulate", "--fixed-stamps", fixture_path("hostile"), "-e", "hint 45"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        // The tag is padded to eight as it is shown, escaped.
        run.out, {"MM-DD HH:MM:SS.mmm   PID   TID E t\\x1bg  : bell\\x07 and\\x1b[0m tab\\t end"}))
        << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07\t"), std::string::npos)
        << "a raw control byte reached the output";
}

TEST(LogLineTest, ALineLongerThanAFrameHoldsComesOutWhole) {
    // The module's process sends it in several frames.
    const HostRun run =
        run_powerhost({"--simulate", "--fixed-stamps", fixture_path("hostile"), "-e", "hint 52 100000"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"MM-DD HH:MM:SS.mmm   PID   TID I hostile : " + std::string(100000, 'x')}))
        << run.out.substr(0, 2000);
}

TEST(LongPathTest, APathOfAMegabyteIsShownCutAndTheTableStaysNarrow) {
    // Against the machine's files: the path is also a row of the node table.
    const HostRun run = run_powerhost({fixture_path("hostile"), "-e", "hint 46"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string cut = "/sys/power/" + std::string(189, 'x') + "... (1048591 bytes)";
    EXPECT_TRUE(has_lines_in_order(run.out, {"   1  open " + cut + " O_WRONLY -> -1 ENAMETOOLONG"}))
        << run.out.substr(0, 2000);
    const std::vector<std::string> lines = lines_of(run.out);
    const auto longest = std::max_element(lines.begin(), lines.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_NE(longest, lines.end());
    EXPECT_LT(longest->size(), 300u) << *longest;
    // The long row sticks out; the other is padded to 60, not to the long one.
    const std::string fb = "/sys/power/wait_for_fb_status";
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"  " + cut + "  not opened   0  (never written)",
                  "  " + fb + std::string(60 - fb.size(), ' ') + "  not opened   0  (never written)"}))
        << run.out.substr(0, 2000);
}

TEST(SlowOutputTest, AReportReadLateIsNoHang) {
    // Standard output is a pipe that nobody reads for two seconds, and an
    // event logs more than it and the report stream hold: powerhost waits on
    // its own output, the module waits on powerhost, and neither wait is the
    // module's fault or counts against the event's --timeout.
    RunSetup setup;
    setup.args = {"--simulate", "--timeout", "1", fixture_path("hostile"), "-e", "hint 47 20000"};
    setup.out = Output::pipe;
    setup.read_after_ms = 2000;
    const HostRun run = LiveRun(setup).finish();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"> hint 47 20000  [-e 1]", "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out.substr(0, 2000);
}

TEST(SlowOutputTest, TimeHeldOnOutputIsGivenToNoLaterStage) {
    // The first event's log waits two seconds on standard output; the second
    // event outlasts --timeout on its own and is told as hung.
    RunSetup setup;
    setup.args = {"--simulate", "--timeout",     "1",  fixture_path("hostile"),
                  "-e",         "hint 47 20000", "-e", "hint 51 1600"};
    setup.out = Output::pipe;
    setup.read_after_ms = 2000;
    const HostRun run = LiveRun(setup).finish();
    EXPECT_EQ(run.exit_code, 7) << run.err;
    EXPECT_EQ(run.err,
              "powerhost: the module hung in hint 51 1600  [-e 2]: no return after 1 s (--timeout)\n");
}

TEST(StoreTraceTest, TheFileStandardOutputGoesToIsRefused) {
    // The store lines would overwrite the report's start.
    RunSetup setup;
    setup.args = {"--simulate", "--store-trace", "/dev/stdout", module_path(), "-e", "boost 1"};
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.err,
        "powerhost: --store-trace /dev/stdout is the file standard output goes to: the store trace would "
        "overwrite it\n");
    // A character device keeps nothing to overwrite, also when standard output goes to it.
    EXPECT_EQ(
        run_powerhost({"--simulate", "--store-trace", "/dev/null", module_path(), "-e", "boost 1"}).exit_code,
        0);
    for (const char* path : {"/dev/null", "/dev/stdout"}) {
        RunSetup to_null;
        to_null.args = {"--simulate", "--store-trace", path, module_path(), "-e", "boost 1"};
        to_null.out = Output::null_device;
        const HostRun quiet = run_powerhost(to_null);
        EXPECT_EQ(quiet.exit_code, 0) << path << ": " << quiet.err;
    }
}

}  // namespace
