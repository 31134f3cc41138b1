// SPDX-License-Identifier: Apache-2.0
// What powerhost is handed and cannot use, and what it cannot deliver: each
// ends in one message and an exit code of its own, never in a hang, a silent
// exit 0 or a lost report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"
#include "tests/support/start_up_settings.h"
#include "tools/powerhost/report_stream_memory.h"

using namespace powerhost_test;

namespace {

struct InputCase {
    const char* name;
    RunSetup setup;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const InputCase& c) { return os << c.name; }
};

class UnreadableInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(UnreadableInputTest, ExitCode2NamingTheFileAndTheReason) {
    RunSetup setup = GetParam().setup;
    setup.args.insert(setup.args.begin(), {"--simulate", module_path()});
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: " + GetParam().error + "\n");
    EXPECT_EQ(run.out, "");
}

RunSetup script_from(Input in) {
    RunSetup setup;
    setup.args = {"-"};
    setup.in = in;
    return setup;
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInputTest,
                         ::testing::Values(InputCase{"StandardInputClosed", script_from(Input::closed),
                                                     "cannot read standard input: it is not open"},
                                           InputCase{"StandardInputADirectory", script_from(Input::directory),
                                                     "cannot read standard input: a directory"}),
                         param_name);

// Reading without end runs out of memory; the limit keeps that short.
TEST(OutOfMemoryTest, UNDER_A_MEMORY_LIMIT(ScriptThatNeverEndsIsAnErrorNotACrash)) {
    for (const bool profile : {false, true}) {
        RunSetup setup;
        setup.args = profile ? std::vector<std::string>{"--simulate", "--profile", "/dev/zero", module_path()}
                             : std::vector<std::string>{"--simulate", module_path(), "/dev/zero"};
        setup.address_space = 128u << 20;
        const HostRun run = run_powerhost(setup);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        const std::string start = profile ? "powerhost: cannot read profile /dev/zero: out of memory after "
                                          : "powerhost: cannot read script /dev/zero: out of memory after ";
        EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(OutOfMemoryTest, UNDER_A_MEMORY_LIMIT(ScriptOfTooManyEventsIsAnErrorNotACrash)) {
    // Read whole it fits; its events do not.
    std::string inits;
    for (int i = 0; i < (16 << 20); ++i) {
        inits += "init\n";
    }
    RunSetup setup;
    setup.args = {"--simulate", module_path(), scratch_file("inits.script", inits)};
    setup.address_space = 512u << 20;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.err, "powerhost: out of memory\n");
    EXPECT_EQ(run.out, "");
}

// FIFOs and devices as modules are rows of load_failure_test.cpp.
TEST(ModuleFileTest, EscapeBytesInItsNameAreShownEscaped) {
    const HostRun run = run_powerhost({"--simulate", "/nonexistent/\x1b[2J.so"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "powerhost: cannot load /nonexistent/\\x1b[2J.so: no such file\n");
}

// The report that cannot be written is an error, as with the standard tools.
struct OutputCase {
    const char* name;
    Output out;
    std::vector<std::string> args;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.name; }
};

class OutputFailureTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFailureTest, ExitCode1AndOneMessage) {
    RunSetup setup;
    setup.args = GetParam().args;
    setup.out = GetParam().out;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "powerhost: cannot write standard output: " + GetParam().error + "\n");
}

const std::vector<std::string> kDemo = {"--simulate", POWER_MODULE_PATH, POWERHOST_DEMO_SCRIPT};

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFailureTest,
    ::testing::Values(OutputCase{"FullDevice", Output::full_device, kDemo, "No space left on device"},
                      OutputCase{"FullDeviceShortReport",
                                 Output::full_device,
                                 {"--simulate", "--no-init", POWER_MODULE_PATH},
                                 "No space left on device"},
                      OutputCase{
                          "FullDeviceHelp", Output::full_device, {"--help"}, "No space left on device"},
                      OutputCase{"Closed", Output::closed, kDemo, "Bad file descriptor"},
                      // Told, not a death by SIGPIPE: in the module's process...
                      OutputCase{"BrokenPipe", Output::broken_pipe, kDemo, "Broken pipe"}),
    param_name);

// A file past its size limit (ulimit -f) is a failed write, told as such:
// not a death by SIGXFSZ, nor a short write counted as whole. Whatever fit
// before is the report's start. The limit is above the report stream's
// memory, itself a file; a report long enough to be cut past it: many
// events, then many writes.
TEST(OutputFailureTest, AFileSizeLimitIsToldAfterWhatFit) {
    std::string lines;
    for (int i = 0; i < 50000; ++i) {
        lines += "hint vsync\n";
    }
    for (int i = 0; i < 20000; ++i) {
        lines += "boost 1\n";
    }
    const std::vector<std::string> args = {"--simulate", "--fixed-stamps", module_path(),
                                           scratch_file("long.script", lines)};
    const HostRun whole = run_powerhost(args);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    const std::size_t trace = whole.out.find("\ntrace: ");
    ASSERT_NE(trace, std::string::npos) << whole.out.substr(0, 2000);
    ASSERT_GT(trace / 2, sizeof(powerhost_stream_memory)) << "the events' part is too short to be cut";
    // In the events, which the module's process sends; in the trace, which
    // powerhost's own process writes; and one byte short of the whole. Side
    // by side: each is a long run.
    const std::size_t limits[] = {trace / 2, trace + 100, whole.out.size() - 1};
    std::vector<std::unique_ptr<LiveRun>> runs;
    for (const std::size_t limit : limits) {
        RunSetup setup;
        setup.args = args;
        setup.file_size = limit;
        runs.push_back(std::make_unique<LiveRun>(setup));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t limit = limits[i];
        const HostRun run = runs[i]->finish();
        EXPECT_EQ(run.exit_code, 1) << "limit " << limit;
        EXPECT_EQ(run.err, "powerhost: cannot write standard output: File too large\n") << "limit " << limit;
        EXPECT_TRUE(run.out == whole.out.substr(0, limit))
            << "limit " << limit << ": " << run.out.size() << " bytes written, not the report's first ones";
    }
}

TEST(OutputFailureTest, ALimitBelowTheReportStreamsMemoryIsToldAtOnce) {
    RunSetup setup;
    setup.args = {"--simulate", module_path(), "-e", "boost 1"};
    setup.file_size = sizeof(powerhost_stream_memory) - 1;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err,
              "powerhost: cannot make memory for the module's process: File too large: a file-size limit "
              "(ulimit -f) below the report stream's 1 MiB\n");
    EXPECT_EQ(run.out, "");
}

TEST(OutputFailureTest, BrokenPipeAfterACrashIsToldToo) {
    // powerhost's own process alone writes the report once the module crashed
    // loading: the crash came first, and the one line says both.
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("ifunc_at_load")};
    setup.out = Output::broken_pipe;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.err,
              "powerhost: the module crashed while it was loaded: SIGSEGV (invalid memory access); "
              "then cannot write standard output: Broken pipe\n");
}

TEST(OutputFailureTest, ClosedOutputGoesIntoNoFilePowerhostOpens) {
    // The store trace would otherwise take the free number 1.
    const std::string stores = scratch_file("stores_out_closed.txt", "");
    RunSetup setup;
    setup.args = {"--simulate", "--store-trace", stores, module_path(), "-e", "boost 1"};
    setup.out = Output::closed;
    EXPECT_EQ(run_powerhost(setup).exit_code, 1);
    const std::string text = file_contents(stores);
    EXPECT_EQ(text.find("record HMI"), std::string::npos) << text;
}

TEST(OutputFailureTest, ClosedStandardErrorGoesIntoNoFilePowerhostOpens) {
    // powerhost's own message has nowhere to go: not into the store trace.
    const std::string stores = scratch_file("stores_err_closed.txt", "");
    RunSetup setup;
    setup.args = {"--simulate", "--store-trace", stores, fixture_path("empty_slots"), "-e", "boost 1"};
    setup.error_closed = true;
    EXPECT_EQ(run_powerhost(setup).exit_code, 4);
    EXPECT_EQ(file_contents(stores), "");
}

// A script whose trace is longer than the report stream and the memory
// part of the spool: init, then kBoosts boosts.
constexpr std::size_t kBoosts = 100000;

std::string long_script() {
    std::string script = "init\n";
    for (std::size_t i = 0; i < kBoosts; ++i) {
        script += "boost 1\n";
    }
    return scratch_file("long.script", script);
}

// Every line of long_script()'s trace in out: once, in order, numbered; and
// the nodes count every write.
void expect_whole_long_trace(const std::string& out) {
    const std::vector<std::string> lines = lines_of(out);
    const std::size_t start_up_calls = start_up::file_calls();
    const std::size_t calls = start_up_calls + 2 * kBoosts;
    const auto header = std::find(lines.begin(), lines.end(),
                                  "trace: " + std::to_string(calls) + " file calls on /sys/power, in order");
    ASSERT_NE(header, lines.end());
    std::size_t expected = 1;
    for (auto it = header + 1; it != lines.end() && !it->empty(); ++it) {
        if (it->rfind("  > ", 0) == 0) {
            continue;
        }
        // "   1  open ...", ..., "200040  write ..."
        ASSERT_EQ(std::stoul(*it), expected) << *it;
        // Each boost's two writes, after the start-up's calls.
        const bool boost_write = expected > start_up_calls;
        const bool first_of_two = (expected - start_up_calls) % 2 == 1;
        if (boost_write) {
            ASSERT_NE(it->find(first_of_two ? " write /sys/power/loadsteer/touch_boost \"1\\n"
                                            : " write /sys/power/loadsteer/long_duration_touch_boost \"1\\n"),
                      std::string::npos)
                << *it;
        }
        ++expected;
    }
    EXPECT_EQ(expected, calls + 1);
    EXPECT_TRUE(has_lines_in_order(out, {kNodesHeader}));
    const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("  /sys/power/loadsteer/touch_boost ", 0) == 0;
    });
    ASSERT_NE(row, lines.end());
    EXPECT_NE(row->find(" present    " + std::to_string(kBoosts) + "  "), std::string::npos) << *row;
}

// One run of long_script() for both tests: it is long. Its store trace goes
// to a file; its spool to a folder of its own, whose files are looked for
// while the run goes on.
class LongRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stores_ = scratch_file("long_stores.txt", "");
        RunSetup setup;
        setup.args = {"--simulate", "--log-level", "silent",     "--store-trace",
                      stores_,      module_path(), long_script()};
        tmpdir_ = scratch_folder("spool_tmpdir");
        setup.temporary_folder = tmpdir_;
        LiveRun live(setup);
        // Seen held while the run goes on, so that an empty folder means something.
        spool_held_ = false;
        for (std::vector<std::string> files = live.open_files(); !files.empty() && !spool_held_;
             files = live.open_files()) {
            spool_held_ = std::any_of(files.begin(), files.end(), [](const std::string& file) {
                return file.rfind(tmpdir_ + "/powerhost-trace.", 0) == 0;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        run_ = live.finish();
    }

    static std::string stores_;
    static std::string tmpdir_;
    static bool spool_held_;
    static HostRun run_;
};

std::string LongRunTest::stores_;
std::string LongRunTest::tmpdir_;
bool LongRunTest::spool_held_ = false;
HostRun LongRunTest::run_;

TEST_F(LongRunTest, EveryLineOfALongTraceComesOutOnceAndInOrder) {
    ASSERT_EQ(run_.exit_code, 0) << run_.err;
    expect_whole_long_trace(run_.out);
    EXPECT_EQ(lines_of(file_contents(stores_)).size(), start_up::settings().size() + 2 * kBoosts);
}

// The spool's temporary file is unlinked as soon as it is made: a run
// leaves nothing in TMPDIR, whatever ends it.
TEST_F(LongRunTest, TheSpoolLeavesNothingInTmpdir) {
    ASSERT_EQ(run_.exit_code, 0) << run_.err;
    EXPECT_TRUE(spool_held_) << "the spool's file was never seen in " << tmpdir_;
    expect_whole_long_trace(run_.out);
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir_)) << "a file left in TMPDIR";
}

TEST(OutputFailureTest, ClosedOutputRunsNoEvent) {
    // Nothing reaches the module: on a device its writes would go unseen.
    RunSetup setup;
    setup.args = {"--simulate", "--profile", scratch_file("fb.profile", "fb_status missing\n"),
                  module_path()};
    setup.out = Output::closed;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "powerhost: cannot write standard output: Bad file descriptor\n");
}

TEST(TraceTest, NodePathFromTheModuleReachesTheTerminalEscaped) {
    const HostRun run = run_powerhost({"--simulate", fixture_path("odd_path"), "-e", "init"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"   1  open /sys/power/odd\\x1b[2Jnode O_WRONLY -> -1 ENOENT"}))
        << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a raw escape byte";
}

TEST(TraceTest, NamesTheAccessModeAndEscapesQuotesAndBackslashes) {
    // Written out here, not made with the trace's own escaping.
    const std::string stores = scratch_file("odd_calls_stores.txt", "");
    const HostRun run =
        run_powerhost({"--simulate", "--store-trace", stores, fixture_path("odd_calls"), "-e", "init"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(
        has_lines_in_order(unpadded(run.out),
                           {
                               R"(   1  access /sys/power/loadsteer/touch_boost W_OK -> 0)",
                               R"(   2  access /sys/power/loadsteer/touch_boost R_OK|X_OK -> 0)",
                               R"(   4  write /sys/power/wait_for_fb_status "say \"hi\" \\ ok" 13 -> 13)",
                               R"(/sys/power/wait_for_fb_status present 1 "say \"hi\" \\ ok")",
                           }))
        << run.out;
    EXPECT_EQ(file_contents(stores), R"(store /sys/power/wait_for_fb_status 13 "say \"hi\" \\ ok" -> 13)"
                                     "\n");
}

TEST(TraceTest, NamesEveryOpenFlagAndOnlyTheDevicesPaths) {
    const HostRun run = run_powerhost({"--simulate", fixture_path("odd_path"), "-e", "init"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(
        has_lines_in_order(run.out, {"trace: 3 file calls on /sys/power, in order",
                                     "   2  open /sys/power/wait_for_fb_status O_WRONLY|O_CLOEXEC -> fd",
                                     "   3  close /sys/power/wait_for_fb_status"}))
        << run.out;
    EXPECT_EQ(run.out.find("/sys/powerx"), std::string::npos) << run.out;
}

}  // namespace
