// SPDX-License-Identifier: Apache-2.0
// The demo run as a whole, and the ways of handing powerhost its events.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"
#include "tests/support/start_up_settings.h"

using namespace powerhost_test;

namespace {

// Runs powerhost with its events given as a script file, on standard input, as -e options or not
// at all, and checks the exit code, the error output and the printed text. Two tests compare the
// whole output, which needs --fixed-stamps so that times and ids are the same in each run; the
// others search for chosen lines. The heading and log-line constants in the middle are shared by
// the init and log-level tests. One test leaves out --simulate and so reaches this machine's own
// files.
std::string demo_script() {
    std::ifstream file(demo_script_path());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A demo whose output differs leaves it in the build, to be reviewed and,
// after a deliberate change, copied over demo.expected; one that matches
// leaves nothing there. Written whole under another name first: the whole
// run of the program runs this test beside its own process. What to do
// with it, for the failure message.
std::string keep_if_different(const std::string& out, const std::string& expected) {
    const std::string kept = POWERHOST_DEMO_ACTUAL;
    if (out == expected) {
        // A path that does not exist makes remove return false rather than throw, so a match with
        // nothing left over from an earlier run is no error.
        std::filesystem::remove(kept);
        return "";
    }
    // The process id keeps two test processes from writing the same partial file. It lies in the
    // same folder as the final name, so the rename stays within one file system and replaces the
    // old file in one step.
    const std::string part = kept + "." + std::to_string(getpid());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // rename puts the file in place.
    std::ofstream(part, std::ios::binary) << out;
    std::filesystem::rename(part, kept);
    return "the demo's output is in " + kept + "; after a deliberate change, review it and copy it to " +
           source_dir() + "/tests/powerhost/end_to_end/demo.expected";
}

TEST(DemoTest, RecordLogLinesAndTraceAsAWhole) {
    const HostRun run = run_powerhost({"--simulate", "--fixed-stamps", module_path(), demo_script_path()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    const std::string out = with_placeholders(run.out, demo_script_path());
    const std::string expected = expected_demo(run.out);
    const std::string note = keep_if_different(out, expected);
    EXPECT_EQ(out, expected) << note;
}

TEST(DemoTest, StandardInputIsTheSameScript) {
    const HostRun run = run_powerhost({"--simulate", "--fixed-stamps", module_path(), "-"}, demo_script());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(with_placeholders(run.out, "stdin"), expected_demo(run.out));
}

TEST(DemoTest, LastLinesWithoutANewlineStillCount) {
    const std::string script = scratch_file("unended.script", "init\nboost 3");
    const std::string profile = scratch_file("unended.profile", "touch_boost busy\nfb_status missing");
    const HostRun run = run_powerhost({"--simulate", "--profile", profile, module_path(), script});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        run.out, {simulated_device_line(-2, "1 missing, 1 busy"), "> boost 3  [" + script + ":2]"}))
        << run.out;
}

TEST(DemoTest, LogLinesCarryTimeAndIdsWithoutPlaceholders) {
    const HostRun run = run_powerhost({"--simulate", module_path(), "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 0);
    const std::string tail = " I TAVIK PowerHAL: TAVIK power HAL initing.";
    const auto at = run.out.find(tail);
    ASSERT_NE(at, std::string::npos) << run.out;
    // If the log line is the first of the output, rfind gives npos and adding 1 wraps to 0, the
    // start of the text.
    const auto start = run.out.rfind('\n', at) + 1;
    const std::string prefix = run.out.substr(start, at - start);
    // MM-DD HH:MM:SS.mmm, then pid and tid, each right-aligned in five columns.
    ASSERT_EQ(prefix.size(), 30u) << prefix;
    // The length is checked first because these indexes would run past a shorter prefix. The stamp
    // takes 18 characters and each id a space and five columns: 18 + 6 + 6 = 30. Within the stamp,
    // the dash is at 2, the space after the date at 5 and the point before the milliseconds at 14.
    EXPECT_EQ(prefix[2], '-');
    EXPECT_EQ(prefix[5], ' ');
    EXPECT_EQ(prefix[14], '.');
    EXPECT_EQ(prefix.find("PID"), std::string::npos);
}

// Init comes first unless the events hold one; --no-init leaves it out.
struct InitCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
    // googletest prints a failing case through this operator; without it, the report would show
    // the struct's raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const InitCase& c) { return os << c.name; }
};

class ImplicitInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(ImplicitInitTest, RunsInitOnlyWhenNoEventDoes) {
    std::vector<std::string> args = {"--simulate", "--fixed-stamps", module_path()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const HostRun run = run_powerhost(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, GetParam().expected)) << run.out;
}

const char kImplicit[] = "> init  [before the events: none of them is an init]";
// The trace's heading of a run of the start-up alone.
std::string start_up_trace() {
    return "trace: " + std::to_string(start_up::file_calls()) + " file calls on /sys/power, in order";
}
const char kInitLog[] = "MM-DD HH:MM:SS.mmm   PID   TID I TAVIK PowerHAL: TAVIK power HAL initing.";
// The handle is 0 here because the boost comes before any init has tried to open the node. After a
// failed open the same message ends in -1, as RealDeviceTest expects.
const char kNoLongHandle[] =
    "MM-DD HH:MM:SS.mmm   PID   TID E TAVIK PowerHAL: long long_duration_touch_boost fd 0";

INSTANTIATE_TEST_SUITE_P(
    Events, ImplicitInitTest,
    ::testing::Values(
        // The trace holds the start-up's calls alone.
        InitCase{"NoEvents", {}, {kImplicit, kInitLog, start_up_trace()}},
        InitCase{"CommandLineEvents",
                 {"-e", "boost 2", "-e", "interactive off"},
                 {kImplicit, kInitLog, "> boost 2  [-e 1]", "> interactive off  [-e 2]"}},
        InitCase{"InitAfterABoost",
                 {"-e", "boost 1", "-e", "init"},
                 {"> boost 1  [-e 1]", kNoLongHandle, "> init  [-e 2]", kInitLog}},
        InitCase{
            "NoInit",
            {"--no-init", "-e", "boost 1"},
            {"events", "> boost 1  [-e 1]", kNoLongHandle, "trace: 0 file calls on /sys/power, in order"}},
        InitCase{"CommandLineBeforeScript",
                 {"-e", "interactive 5", demo_script_path()},
                 {"> interactive 5  [-e 1]", "> init  [" + demo_script_path() + ":3]", kInitLog}}),
    param_name);

// Lines found in order cannot prove that another line is absent, so this searches the whole output
// for the implicit heading.
TEST(ImplicitInitTest, NotAddedWhenTheEventsHaveOne) {
    const HostRun run = run_powerhost({"--simulate", module_path(), "-e", "boost 1", "-e", "init"});
    EXPECT_EQ(run.out.find(kImplicit), std::string::npos) << run.out;
}

// The level reaches the module through its mask: info lines need it at info
// or below, error lines at error or below.
struct LevelCase {
    const char* level;
    bool info_shown;
    bool error_shown;
    friend std::ostream& operator<<(std::ostream& os, const LevelCase& c) { return os << c.level; }
};

class LogLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelTest, DecidesWhichOfTheModulesLinesPrint) {
    // The missing node makes an open fail during start-up, which gives each run an error line to
    // show or hide beside the init's info line.
    const HostRun run = run_powerhost({"--simulate", "--fixed-stamps", "--missing", "fb_status",
                                       "--log-level", GetParam().level, module_path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Comparing "was found" with the expected flag checks presence and absence with one statement.
    EXPECT_EQ(run.out.find(kInitLog) != std::string::npos, GetParam().info_shown) << run.out;
    const std::string error = "E TAVIK PowerHAL: Error opening /sys/power/wait_for_fb_status -1";
    EXPECT_EQ(run.out.find(error) != std::string::npos, GetParam().error_shown) << run.out;
    EXPECT_NE(run.out.find(std::string("log level: ") + GetParam().level), std::string::npos);
    // The module's own lines are the only ones from the log library.
    EXPECT_EQ(run.out.find("TID V"), std::string::npos);
    EXPECT_EQ(run.out.find("TID D"), std::string::npos);
}

// The info line disappears from warn upwards and the error line from fatal upwards. The lambda
// names each test after its level, since LevelCase has no name field.
INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
                         ::testing::Values(LevelCase{"verbose", true, true}, LevelCase{"debug", true, true},
                                           LevelCase{"info", true, true}, LevelCase{"warn", false, true},
                                           LevelCase{"error", false, true}, LevelCase{"fatal", false, false},
                                           LevelCase{"silent", false, false}),
                         [](const auto& test) { return std::string(test.param.level); });

TEST(RealDeviceTest, EveryOpenFailsOnAMachineWithoutTheNodesAndTheOutputSaysSo) {
    struct stat info {};
    // Where the node exists, the run would write to the real device, so the test stops before
    // starting it.
    if (stat("/sys/power/wait_for_fb_status", &info) == 0) {
        GTEST_SKIP() << "this machine has the device's nodes";
    }
    const HostRun run =
        run_powerhost({"--fixed-stamps", module_path(), "-e", "interactive on", "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The same count on both sides of "of" means that every open failed. It is the start-up's
    // count alone: the two events after it add no opens.
    const std::string opens = std::to_string(start_up::opens());
    EXPECT_TRUE(has_lines_in_order(
        unnumbered(run.out),
        {"device: this machine's /sys/power (no --simulate): the calls reach the real files",
         "MM-DD HH:MM:SS.mmm   PID   TID E TAVIK PowerHAL: Error opening /sys/power/wait_for_fb_status -1",
         "MM-DD HH:MM:SS.mmm   PID   TID E TAVIK PowerHAL: long long_duration_touch_boost fd -1",
         "open /sys/power/wait_for_fb_status O_WRONLY -> -1 ENOENT",
         "open /sys/power/loadsteer/hotplug/touch_boost O_WRONLY -> -1 ENOENT",
         "open /sys/power/loadsteer/cluster/little/user_perf_lvl O_WRONLY -> -1 ENOENT",
         opens + " of " + opens +
             " opens failed. This machine has none of the device's nodes: on a PC that is the correct"}))
        << run.out;
    // The spaces around the word keep "Error writing" and similar text from matching.
    EXPECT_EQ(run.out.find(" write "), std::string::npos) << "nothing opened, nothing written";
}

}  // namespace
