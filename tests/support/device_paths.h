// SPDX-License-Identifier: Apache-2.0
// The device's node paths as the kernel names them, written out here on their
// own so that a wrong path in the module, or in the device table the
// simulated devices and powerhost read, shows up as a test failure.
#ifndef TESTS_SUPPORT_DEVICE_PATHS_H
#define TESTS_SUPPORT_DEVICE_PATHS_H

#include <cstddef>
#include <iterator>

namespace node {
inline constexpr char kFbStatus[] = "/sys/power/wait_for_fb_status";
inline constexpr char kTouchBoost[] = "/sys/power/loadsteer/touch_boost";
inline constexpr char kHotplugTouchBoost[] = "/sys/power/loadsteer/hotplug/touch_boost";
inline constexpr char kLongTouchBoost[] = "/sys/power/loadsteer/long_duration_touch_boost";
inline constexpr char kLaunchEvent[] = "/sys/power/loadsteer/launch_event";
inline constexpr char kMediaMode[] = "/sys/power/loadsteer/apps/media_mode";
inline constexpr char kBigPerf[] = "/sys/power/loadsteer/cluster/big/user_perf_lvl";
inline constexpr char kLittlePerf[] = "/sys/power/loadsteer/cluster/little/user_perf_lvl";

struct Named {
    const char* name;  // powerhost's short name
    const char* path;
};

// Every node, in the order powerhost's help lists them. The default device
// has all but the hotplug touch-boost node.
inline constexpr Named kAll[] = {
    {"fb_status", kFbStatus},
    {"touch_boost", kTouchBoost},
    {"hotplug_touch_boost", kHotplugTouchBoost},
    {"long_touch_boost", kLongTouchBoost},
    {"launch_event", kLaunchEvent},
    {"media_mode", kMediaMode},
    {"big_perf", kBigPerf},
    {"little_perf", kLittlePerf},
};

// A name that is no node's, for the tests of a node that does not exist:
// tests/sim/device_table_test.cpp holds the device table apart from it.
inline constexpr char kNoSuchNode[] = "no_such_node";

// The nodes the default device has: all but the hotplug touch-boost node.
inline constexpr std::size_t kOnTheDefaultDevice = std::size(kAll) - 1;
}  // namespace node

#endif
