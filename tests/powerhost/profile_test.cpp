// Device profile lines and node names on their own.
#include "tools/powerhost/profile.h"

#include <gtest/gtest.h>

using powerhost::NodeSetting;
using powerhost::parse_profile_line;
using sim::NodeState;

namespace {

// Each pair is tried both ways: the short name has to give the path, and the path handed in as a
// name has to come back unchanged. A profile line may therefore use either form for the same node.
TEST(NodeNameTest, ShortNamesStandForTheDevicePaths) {
    const std::pair<const char*, const char*> names[] = {
        {"fb_status", "/sys/power/wait_for_fb_status"},
        {"touch_boost", "/sys/power/loadsteer/touch_boost"},
        {"hotplug_touch_boost", "/sys/power/loadsteer/hotplug/touch_boost"},
        {"long_touch_boost", "/sys/power/loadsteer/long_duration_touch_boost"},
        {"launch_event", "/sys/power/loadsteer/launch_event"},
        {"media_mode", "/sys/power/loadsteer/apps/media_mode"},
        {"big_perf", "/sys/power/loadsteer/cluster/big/user_perf_lvl"},
        {"little_perf", "/sys/power/loadsteer/cluster/little/user_perf_lvl"},
    };
    for (const auto& [name, path] : names) {
        EXPECT_EQ(powerhost::node_path(name), path) << name;
        EXPECT_EQ(powerhost::node_path(path), path) << path;
    }
}

// A near miss gives no value. fb is only the start of fb_status, so short names are not completed;
// /sys/power/ has nothing after its slash; /sys/powerx/a shares the letters of the prefix but not
// the slash that ends it; sys/power/a lacks the leading slash.
TEST(NodeNameTest, NothingOutsideTheSimulatedTree) {
    for (const char* name :
         {"", "fb", "/sys/power", "/sys/power/", "/sys/powerx/a", "/tmp/node", "sys/power/a"}) {
        EXPECT_FALSE(powerhost::node_path(name).has_value()) << name;
    }
}

TEST(ProfileLineTest, NodeAndState) {
    const std::pair<const char*, NodeSetting> lines[] = {
        {"fb_status missing", {"/sys/power/wait_for_fb_status", NodeState::missing}},
        {"  big_perf\tfailing  # slow cluster",
         {"/sys/power/loadsteer/cluster/big/user_perf_lvl", NodeState::failing}},
        {"touch_boost refusing", {"/sys/power/loadsteer/touch_boost", NodeState::failing}},
        {"touch_boost busy", {"/sys/power/loadsteer/touch_boost", NodeState::busy}},
        {"fb_status short", {"/sys/power/wait_for_fb_status", NodeState::short_write}},
        {"long_touch_boost read-only",
         {"/sys/power/loadsteer/long_duration_touch_boost", NodeState::read_only}},
        {"/sys/power/loadsteer/touch_boost zero-handle\r",
         {"/sys/power/loadsteer/touch_boost", NodeState::zero_handle}},
        {"hotplug_touch_boost present", {"/sys/power/loadsteer/hotplug/touch_boost", NodeState::present}},
    };
    // Blanks or a tab around the words, a # with what follows it, and a carriage return at the end
    // must be dropped before the words are looked up. With the return left on, the state after
    // touch_boost would no longer equal zero-handle.
    for (const auto& [text, setting] : lines) {
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, "") << text;
        EXPECT_EQ(parsed.setting, setting) << text;
    }
}

TEST(ProfileLineTest, BlankAndCommentLinesHoldNothing) {
    for (const char* text : {"", "  ", "# the default device", "  # indented"}) {
        // An empty error does not promise a setting: a caller has to test both before it uses one.
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, "") << text;
        EXPECT_FALSE(parsed.setting.has_value()) << text;
    }
}

TEST(ProfileLineTest, MalformedLinesSayWhy) {
    const std::pair<const char*, const char*> lines[] = {
        {"fb_status",
         "expected NODE and one state: present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb_status missing failing",
         "expected NODE and one state: present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb missing", "unknown node: expected a short name such as fb_status, or a path under /sys/power/"},
        {"/tmp/x missing",
         "unknown node: expected a short name such as fb_status, or a path under /sys/power/"},
        {"fb_status gone",
         "unknown state: expected present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb_status zero_handle",
         "unknown state: expected present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
    };
    // A line such as fb_status missing failing is made of known words and is still refused, for
    // their number; zero_handle fails because the state is spelt with a hyphen. The messages carry
    // no file name or line number, so a caller that wants them has to add them.
    for (const auto& [text, error] : lines) {
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, error) << text;
        EXPECT_FALSE(parsed.setting.has_value()) << text;
    }
}

}  // namespace
