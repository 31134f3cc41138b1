// SPDX-License-Identifier: Apache-2.0
// Device profile lines and node names on their own.
#include "tools/powerhost/profile.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "tests/support/device_paths.h"

using powerhost::NodeSetting;
using powerhost::parse_profile_line;
using sim::NodeState;

namespace {

// A full path resolves to itself, so a caller may pass either form without knowing which it has.
TEST(NodeNameTest, ShortNamesStandForTheDevicePaths) {
    for (const auto& [name, path] : node::kAll) {
        EXPECT_EQ(powerhost::node_path(name), path) << name;
        EXPECT_EQ(powerhost::node_path(path), path) << path;
    }
    std::vector<std::string_view> names;
    for (const auto& [name, path] : node::kAll) {
        names.emplace_back(name);
    }
    // Comparing whole vectors pins the order as well as the names: a node added to one list has to
    // go in the same place in the other.
    EXPECT_EQ(powerhost::short_names(), names);
}

// The hotplug device is two settings together: the usual touch boost node goes missing and the
// hotplug one becomes present.
TEST(NodeNameTest, HotplugMovesTheTouchBoost) {
    EXPECT_EQ(powerhost::hotplug_settings(),
              (std::vector<NodeSetting>{{node::kTouchBoost, NodeState::missing},
                                        {node::kHotplugTouchBoost, NodeState::present}}));
}

TEST(NodeNameTest, NothingOutsideTheSimulatedTree) {
    // The near misses are the directory itself with and without its slash, a sibling that merely
    // begins with the same letters (/sys/powerx), and a path without its leading slash.
    for (const char* name :
         {"", "fb", "/sys/power", "/sys/power/", "/sys/powerx/a", "/tmp/node", "sys/power/a"}) {
        EXPECT_FALSE(powerhost::node_path(name).has_value()) << name;
    }
}

TEST(NodeNameTest, NoNodeTheModuleNeverUses) {
    // A misspelt path would be a new node, and the intended one stays present.
    for (const char* name : {"/sys/power/a", "/sys/power/loadsteer/touch_bost",
                             "/sys/power/loadsteer/touch_boost/", "/sys/power/wait_for_fb_status\x1b[2J"}) {
        // Lying under /sys/power/ is not enough. The match is exact, so a trailing slash or stray
        // control bytes after a good path are refused too, not trimmed.
        EXPECT_FALSE(powerhost::node_path(name).has_value()) << name;
    }
}

TEST(NodeNameTest, AWordFarLongerThanEveryNameIsNearNone) {
    // Not compared byte by byte with each name: no suggestion, a short message.
    for (const std::string& word : {std::string(10 << 20, 'f'), "/sys/power/" + std::string(10 << 20, 'a')}) {
        const std::string text = powerhost::unknown_node(word);
        // On a failure only the first 300 characters are printed, so that a message holding the
        // whole word would not flood the log.
        EXPECT_EQ(text.find("did you mean"), std::string::npos) << text.substr(0, 300);
        // A bound of 400 characters also means that the refusal cannot quote the word in full.
        EXPECT_LT(text.size(), 400u);
    }
}

TEST(NodeNameTest, RefusalNamesTheClosestNode) {
    // The suggestions cover a missing letter (touch_bost), two letters too many (level for lvl),
    // two letters swapped (big_pref) and a mere beginning (fb). A path is answered with the full
    // path and its short name in brackets, a short name with the short name alone. The escape byte
    // comes back as the four printable characters \x1b, so the message cannot steer a terminal.
    const std::pair<const char*, const char*> names[] = {
        {"/sys/power/loadsteer/touch_bost",
         "unknown node /sys/power/loadsteer/touch_bost: the module uses no such node; did you mean "
         "/sys/power/loadsteer/touch_boost (touch_boost)?"},
        {"/sys/power/loadsteer/cluster/big/user_perf_level",
         "unknown node /sys/power/loadsteer/cluster/big/user_perf_level: the module uses no such node; did "
         "you mean /sys/power/loadsteer/cluster/big/user_perf_lvl (big_perf)?"},
        {"/sys/power/wait_for_fb_status\x1b[2J",
         "unknown node /sys/power/wait_for_fb_status\\x1b[2J: the module uses no such node; did you mean "
         "/sys/power/wait_for_fb_status (fb_status)?"},
        {"big_pref",
         "unknown node big_pref: expected a short name such as fb_status, or a path under /sys/power/; did "
         "you mean big_perf?"},
        {"fb",
         "unknown node fb: expected a short name such as fb_status, or a path under /sys/power/; did "
         "you mean fb_status?"},
        // Nothing, or one letter, is too short to be a start of a name.
        {"", "unknown node \"\": expected a short name such as fb_status, or a path under /sys/power/"},
        {"f", "unknown node f: expected a short name such as fb_status, or a path under /sys/power/"},
    };
    for (const auto& [name, reason] : names) {
        EXPECT_EQ(powerhost::unknown_node(name), reason) << name;
    }
    // A word with no near name gets the plain refusal, ending after the expected forms.
    EXPECT_EQ(powerhost::unknown_node(node::kNoSuchNode),
              "unknown node " + std::string(node::kNoSuchNode) +
                  ": expected a short name such as fb_status, or a path under /sys/power/");
}

TEST(ProfileLineTest, NodeAndState) {
    // The lines also vary in layout: leading blanks, a tab between the words, a comment after the
    // state and the carriage return of a CRLF line all leave the setting unchanged. The words
    // failing and refusing both give NodeState::refusing, and short gives short_write.
    const std::pair<const char*, NodeSetting> lines[] = {
        {"fb_status missing", {node::kFbStatus, NodeState::missing}},
        {"  big_perf\tfailing  # slow cluster", {node::kBigPerf, NodeState::refusing}},
        {"touch_boost refusing", {node::kTouchBoost, NodeState::refusing}},
        {"touch_boost busy", {node::kTouchBoost, NodeState::busy}},
        {"fb_status short", {node::kFbStatus, NodeState::short_write}},
        {"long_touch_boost read-only", {node::kLongTouchBoost, NodeState::read_only}},
        {"/sys/power/loadsteer/touch_boost zero-handle\r", {node::kTouchBoost, NodeState::zero_handle}},
        {"hotplug_touch_boost present", {node::kHotplugTouchBoost, NodeState::present}},
    };
    for (const auto& [text, setting] : lines) {
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, "") << text;
        // The setting is optional, and an empty one never equals a value, so this also fails when
        // nothing was parsed.
        EXPECT_EQ(parsed.setting, setting) << text;
    }
}

// No error and no setting is a result of its own. A caller has to check for the setting even when
// the error is empty, or it would read one that isn't there.
TEST(ProfileLineTest, BlankAndCommentLinesHoldNothing) {
    for (const char* text : {"", "  ", "# the default device", "  # indented"}) {
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, "") << text;
        EXPECT_FALSE(parsed.setting.has_value()) << text;
    }
}

TEST(ProfileLineTest, MalformedLinesSayWhy) {
    // The reasons fall into three groups: a wrong number of words (one or three instead of two), a
    // node that is not known, and a state that is not known. State words match exactly, so
    // zero_handle with an underscore is refused where zero-handle is taken. A node refused here
    // gives the same text as unknown_node, suggestion included: launch is the beginning of
    // launch_event.
    const std::pair<const char*, const char*> lines[] = {
        {"fb_status",
         "expected NODE and one state: present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb_status missing failing",
         "expected NODE and one state: present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb missing",
         "unknown node fb: expected a short name such as fb_status, or a path under /sys/power/; did you "
         "mean fb_status?"},
        // A tab parts the words as a space does.
        {"fb\tmissing",
         "unknown node fb: expected a short name such as fb_status, or a path under /sys/power/; did you "
         "mean fb_status?"},
        {"fb_status missing\tfailing",
         "expected NODE and one state: present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"/tmp/x missing",
         "unknown node /tmp/x: expected a short name such as fb_status, or a path under /sys/power/"},
        {"/sys/power/loadsteer/launch missing",
         "unknown node /sys/power/loadsteer/launch: the module uses no such node; did you mean "
         "/sys/power/loadsteer/launch_event (launch_event)?"},
        {"fb_status gone",
         "unknown state: expected present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
        {"fb_status zero_handle",
         "unknown state: expected present, missing, refusing, busy, short, read-only, zero-handle or "
         "failing"},
    };
    for (const auto& [text, error] : lines) {
        const auto parsed = parse_profile_line(text);
        EXPECT_EQ(parsed.error, error) << text;
        // A refused line leaves no setting behind, even when its node was good, as in "fb_status
        // gone".
        EXPECT_FALSE(parsed.setting.has_value()) << text;
    }
}

}  // namespace
