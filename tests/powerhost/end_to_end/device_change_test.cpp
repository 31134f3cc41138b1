// SPDX-License-Identifier: Apache-2.0
// Device changes between two calls into the module: on the simulated device they set
// a node's state, on a real device they go to the control file of the kernel
// device. The store trace shows what reached each node's store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// Changes device nodes while powerhost runs and checks where its store trace may be written.
// Events go in through -e; the printed trace shows what the module's calls returned, while the
// store trace file shows which writes got as far as a node's store. The refusal tests are one
// parameterized body: each case says which input the scratch file plays and how to spell its path
// a second time. The last two tests run without --simulate, where a device event needs a control
// file.
const std::string kBoost1 = "1\\n" + [] {
    std::string zeros;
    // The value and the newline are 2 bytes, so 28 zeros make up the 30 that the write lines show.
    // Each zero is spelt as a backslash and a 0, as the trace escapes it.
    for (int i = 0; i < 28; ++i) {
        zeros += "\\0";
    }
    return zeros;
}();

}  // namespace

TEST(DeviceChangeTest, ChangesASimulatedNodeBetweenTwoBoosts) {
    const std::string stores = scratch_file("stores.txt", "");
    // The init opens the nodes before any change. The first boost meets a busy node and gets
    // EBUSY. The node is then removed and put back, yet the second boost still gets ENODEV: it
    // writes through the handle from before the removal, and a node that is present again does not
    // revive it.
    const HostRun run = run_powerhost({"--simulate", "--fixed-stamps", "--store-trace", stores, "-e", "init",
                                       "-e", "device long_touch_boost busy", "-e", "boost 1", "-e",
                                       "device long_touch_boost missing", "-e",
                                       "device long_touch_boost present", "-e", "boost 1", module_path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        unnumbered(run.out),
        {"> device /sys/power/loadsteer/long_duration_touch_boost busy  [-e 2]",
         "MM-DD HH:MM:SS.mmm   PID   TID E TAVIK PowerHAL: Error writing to "
         "/sys/power/loadsteer/long_duration_touch_boost error:-1",
         "write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost1 + "\" 30 -> -1 EBUSY",
         "write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost1 + "\" 30 -> -1 ENODEV"}))
        << run.out;

    const std::string text = file_contents(stores);
    // The removed node's write never reached a store; the touch-boost node's did, twice.
    const std::string touch = "store /sys/power/loadsteer/touch_boost 30 \"" + kBoost1 + "\" -> 30\n";
    // The store's own result is a negative error number, where the module's write shows -1 with
    // the error's name beside it.
    const std::string busy =
        "store /sys/power/loadsteer/long_duration_touch_boost 30 \"" + kBoost1 + "\" -> -EBUSY\n";
    // Joining the three lines requires them to be adjacent: touch boost and long duration for the
    // first boost, then touch boost alone for the second. A store call for the removed node
    // between them would break the match.
    EXPECT_NE(text.find(touch + busy + touch), std::string::npos) << text;
    EXPECT_EQ(text.find("-ENODEV"), std::string::npos) << text;
}

TEST(StoreTraceTest, AnUnwritablePathFailsBeforeAnythingRuns) {
    const HostRun run = run_powerhost(
        {"--simulate", "--store-trace", "/nonexistent/stores.txt", module_path(), "-e", "boost 1"});
    // The exit code tells how far a run got: 2 here, 3 when the module does not load, 4 when an
    // event is in error.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.err,
        "powerhost: cannot write the store trace to /nonexistent/stores.txt: No such file or directory\n");
    EXPECT_EQ(run.out, "") << "nothing loaded, nothing run";
}

TEST(StoreTraceTest, AFailedWriteOfItIsToldAndTheRunFails) {
    // /dev/full can be opened but refuses each write for lack of space, so the failure shows only
    // once there is something to write. The event and the node table are therefore still in the
    // output.
    const HostRun run =
        run_powerhost({"--simulate", "--store-trace", "/dev/full", module_path(), "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: cannot write the store trace to /dev/full: No space left on device\n");
    EXPECT_TRUE(has_lines_in_order(run.out, {"> boost 1  [-e 1]", kNodesHeader}));
}

TEST(StoreTraceTest, ItIsMadeBeforeTheFirstEvent) {
    // Even when loading fails, the file is there: it was made first.
    const std::string stores = scratch_file("early.txt", "old stores\n");
    const HostRun run = run_powerhost({"--simulate", "--store-trace", stores, "/nonexistent/power.so"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(file_contents(stores), "");
}

// An output never overwrites an input, however its name is spelt.
struct StoreTraceInput {
    const char* name;
    std::string what;                                                        // as the message names it
    // A function rather than a list, because the input's path is known only once the test has made
    // the file.
    std::function<std::vector<std::string>(const std::string& input)> args;  // with --store-trace
    std::function<std::string(const std::string& input)> spelling;
    friend std::ostream& operator<<(std::ostream& os, const StoreTraceInput& c) {
        return os << c.name << ": " << c.what;
    }
};

class StoreTraceInputTest : public ::testing::TestWithParam<StoreTraceInput> {};

TEST_P(StoreTraceInputTest, IsRefusedAndLeftAsItWas) {
    // A comment: the same nothing as a script and as a profile.
    const std::string text = "# kept as it is\n";
    const std::string input = scratch_file(std::string(GetParam().name) + ".input", text);
    // The spelling may create a link to the input, so the input has to exist by now.
    const std::string trace = GetParam().spelling(input);
    std::vector<std::string> args = {"--simulate", "--store-trace", trace};
    const std::vector<std::string> rest = GetParam().args(input);
    args.insert(args.end(), rest.begin(), rest.end());
    // The text goes to standard input in each case, but only the StandardInput case reads its
    // script from there.
    const HostRun run = run_powerhost(args, text);
    EXPECT_EQ(run.exit_code, 2);
    std::string what = GetParam().what;
    // Only the profile's message names a path, so only that case holds the mark; 7 is its length.
    if (const auto at = what.find("@INPUT@"); at != std::string::npos) {
        what.replace(at, 7, input);
    }
    EXPECT_EQ(run.err,
              "powerhost: --store-trace " + trace + " is " + what + ": the store trace would overwrite it\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(file_contents(input), text);
}

std::string same(const std::string& path) { return path; }
// Goes up from the file's folder and back into it: "/a/b/x.input" becomes "/a/b/../b/x.input". The
// path needs at least one slash.
std::string through_the_parent(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash) + "/../" + path.substr(path.rfind('/', slash - 1) + 1);
}
std::string symbolic_link(const std::string& path) {
    const std::string link = path + ".link";
    // A link left by an earlier run would make symlink fail, so it is removed first. On failure
    // the returned words serve as the trace path, and the expected refusal does not come.
    unlink(link.c_str());
    return symlink(path.c_str(), link.c_str()) == 0 ? link : "symlink failed";
}
// A hard link is a second name for the same file with nothing to resolve, so comparing resolved
// paths cannot reveal it; only the file's identity can.
std::string hard_link(const std::string& path) {
    const std::string other = path + ".hard";
    unlink(other.c_str());
    return link(path.c_str(), other.c_str()) == 0 ? other : "link failed";
}

// In the module's case the input is a text file that could not be loaded. Exit code 2 instead of 3
// shows that the check comes before loading.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StoreTraceInputTest,
    ::testing::Values(StoreTraceInput{"Script", "the script",
                                      [](const std::string& input) {
                                          return std::vector<std::string>{module_path(), input};
                                      },
                                      same},
                      StoreTraceInput{"ScriptThroughTheParentFolder", "the script",
                                      [](const std::string& input) {
                                          return std::vector<std::string>{module_path(), input};
                                      },
                                      through_the_parent},
                      StoreTraceInput{
                          "ModuleByASymbolicLink", "the module",
                          [](const std::string& input) { return std::vector<std::string>{input}; },
                          symbolic_link},
                      StoreTraceInput{"ProfileByAHardLink", "the profile " + std::string("@INPUT@"),
                                      [](const std::string& input) {
                                          return std::vector<std::string>{"--profile", input, module_path()};
                                      },
                                      hard_link},
                      StoreTraceInput{"StandardInput", "standard input, the script",
                                      [](const std::string&) {
                                          return std::vector<std::string>{module_path(), "-"};
                                      },
                                      [](const std::string&) { return std::string("/dev/stdin"); }}),
    param_name);

// The short node name is written out as its full path, then the state and a newline. With
// --no-init the start-up does not touch this machine's files.
TEST(DeviceChangeTest, OnARealDeviceWritesTheControlFile) {
    const std::string control = scratch_file("control", "");
    const HostRun run = run_powerhost(
        {"--no-init", "--device-control", control, "-e", "device touch_boost read-only", module_path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_contents(control), "/sys/power/loadsteer/touch_boost read-only\n");
}

// The message names the event by its place among the -e options and quotes it.
TEST(DeviceChangeTest, OnARealDeviceWithoutAControlFileIsAnEventError) {
    const HostRun run = run_powerhost({"--no-init", "-e", "device fb_status busy", module_path()});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err,
              "powerhost: -e 1: \"device fb_status busy\": a device event on a real device needs "
              "--device-control FILE\n");
}
