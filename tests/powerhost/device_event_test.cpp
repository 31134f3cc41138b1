// Device events between two module events: on the simulated device they set
// a node's state, on a real device they go to the control file of a kernel's
// simulated device. The store trace shows what reached each node's store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/powerhost/support/powerhost_run.h"

using namespace powerhost_test;

namespace {

// A file that cannot be opened gives "", the same as an empty one, because nothing is then put
// into text.
std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What "boost 1" writes, spelt as the traces print it: the digit, an escaped newline, then 28
// escaped zero bytes. That makes 1 + 1 + 28 = 30 bytes, the 30 in the write and store lines below.
const std::string kBoost1 = "1\\n" + [] {
    std::string zeros;
    for (int i = 0; i < 28; ++i) {
        zeros += "\\0";
    }
    return zeros;
}();

}  // namespace

// The second boost still writes through the handle that init opened before the node went missing.
// Making the node present again does not revive that handle, so the write ends in ENODEV although
// the path exists once more.
TEST(DeviceEventTest, ChangesASimulatedNodeBetweenTwoBoosts) {
    const std::string stores = scratch_file("stores.txt", "");
    const HostRun run = run_powerhost({"--simulate", "--fixed-stamps", "--store-trace", stores, "-e", "init",
                                       "-e", "device long_touch_boost busy", "-e", "boost 1", "-e",
                                       "device long_touch_boost missing", "-e",
                                       "device long_touch_boost present", "-e", "boost 1", module_path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        run.out,
        {"> device /sys/power/loadsteer/long_duration_touch_boost busy  [-e 2]",
         "MM-DD HH:MM:SS.mmm   PID   TID E TAVIK PowerHAL: Error writing to "
         "/sys/power/loadsteer/long_duration_touch_boost error:-1",
         "  42  write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost1 + "\" 30 -> -1 EBUSY",
         "  44  write /sys/power/loadsteer/long_duration_touch_boost \"" + kBoost1 + "\" 30 -> -1 ENODEV"}))
        << run.out;

    const std::string text = contents(stores);
    // The removed node's write never reached a store; the touch-boost node's did, twice.
    const std::string touch = "store /sys/power/loadsteer/touch_boost 30 \"" + kBoost1 + "\" -> 30\n";
    const std::string busy =
        "store /sys/power/loadsteer/long_duration_touch_boost 30 \"" + kBoost1 + "\" -> -EBUSY\n";
    // Joining the three lines into one search text proves that no other store came between them,
    // which three separate searches would not.
    EXPECT_NE(text.find(touch + busy + touch), std::string::npos) << text;
    EXPECT_EQ(text.find("-ENODEV"), std::string::npos) << text;
}

TEST(DeviceEventTest, OnARealDeviceWritesTheControlFile) {
    const std::string control = scratch_file("control", "");
    const HostRun run = run_powerhost(
        {"--no-init", "--device-control", control, "-e", "device touch_boost read-only", module_path()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The event uses a short name, but the control file gets the node's full path, then the state
    // and a newline.
    EXPECT_EQ(contents(control), "/sys/power/loadsteer/touch_boost read-only\n");
}

// The error quotes the event as it was typed, short name included, and numbers it by its place
// among the -e options.
TEST(DeviceEventTest, OnARealDeviceWithoutAControlFileIsAnEventError) {
    const HostRun run = run_powerhost({"--no-init", "-e", "device fb_status busy", module_path()});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err,
              "powerhost: -e 1: \"device fb_status busy\": a device event on a real device needs "
              "--device-control FILE\n");
}
