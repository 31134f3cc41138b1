// SPDX-License-Identifier: Apache-2.0
// Start-up traces: what the module opens, writes, closes and logs.
#include <dlfcn.h>

#include <map>
#include <ostream>
#include <string>

#include "sim/trace_text.h"
#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/param_name.h"
#include "tests/support/start_up_settings.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

// Expected lines for the nodes that start-up opens and keeps, on the default device. Order
// matters: the existence test on touch_boost comes just before its open because its answer picks
// between that path and the hotplug one.
const Trace kKeptOpen = {
    opened(node::kFbStatus),
    exists(node::kTouchBoost),
    opened(node::kTouchBoost),
    opened(node::kLongTouchBoost),
};

// These two lines plus the four of kKeptOpen put the first settings row at index 6 of a start-up
// trace. Tests below slice traces at fixed offsets (3, 6 and 10), so a line added here or in
// kKeptOpen shifts them too.
const Trace kStart = {mask(), info("TAVIK power HAL initing.")};

}  // namespace

using StartupTest = ModuleTest;

TEST_F(StartupTest, AllNodesPresent) {
    init();
    EXPECT_TRACE(device.rendered_trace(), kStart + kKeptOpen + start_up::rows());
}

// device_nodes() leaves out the hotplug node, which the default device lacks anyway, so after the
// loop neither touch-boost path exists.
TEST_F(StartupTest, AllNodesMissing) {
    for (const std::string& path : sim::SimulatedDevice::device_nodes()) {
        device.set_node(path, NodeState::missing);
    }
    init();
    // The failed existence test sends the module to the hotplug path, so the error names that path
    // and not touch_boost. Each failed open is logged and start-up goes on, so every settings row
    // is still tried; row_missing is the expected form for all of them.
    const Trace expected = kStart +
                           Trace{open_result(node::kFbStatus, -1),
                                 error("Error opening /sys/power/wait_for_fb_status -1\n"),
                                 exists(node::kTouchBoost, -1),
                                 open_result(node::kHotplugTouchBoost, -1),
                                 error("Error opening /sys/power/loadsteer/hotplug/touch_boost -1\n"),
                                 open_result(node::kLongTouchBoost, -1),
                                 error("Error opening /sys/power/loadsteer/long_duration_touch_boost -1\n")} +
                           start_up::rows({}, row_missing);
    EXPECT_TRACE(device.rendered_trace(), expected);
    EXPECT_TRUE(device.open_handles().empty());
}

TEST_F(StartupTest, MissingAndFailingSettingsNodesAffectOnlyTheirOwnRows) {
    device.set_node(node::kLaunchEvent, NodeState::missing);
    device.set_node(node::kBigPerf, NodeState::failing);
    device.set_node(node::kLongTouchBoost, NodeState::missing);
    init();
    // rows() takes the expected form per path and uses the normal one for the rest. The failed
    // open of a kept node, long_duration_touch_boost, must not stop the settings that follow it.
    const Trace expected = kStart +
                           Trace{opened(node::kFbStatus), exists(node::kTouchBoost),
                                 opened(node::kTouchBoost), open_result(node::kLongTouchBoost, -1),
                                 error("Error opening /sys/power/loadsteer/long_duration_touch_boost -1\n")} +
                           start_up::rows({{node::kLaunchEvent, row_missing}, {node::kBigPerf, row_failing}});
    EXPECT_TRACE(device.rendered_trace(), expected);
}

TEST_F(StartupTest, SettingsReachTheirNodesInOrder) {
    // Expectations are built by replaying the settings list: assignment keeps the last row for a
    // path, while the counter adds up every row. The terminating NUL is part of what is written,
    // so a value of "8" is stored as two bytes.
    init();
    // Each node keeps the last row written to it, and counts its rows.
    std::map<std::string, sim::Node> expected;
    for (const start_up::Setting& setting : start_up::settings()) {
        sim::Node& node = expected[setting.path];
        node.last_value = setting.value + '\0';
        ++node.writes;
    }
    const auto nodes = device.nodes();
    for (const auto& [path, node] : expected) {
        // Must stop the test here, since at() below would throw for a path the device does not
        // have.
        ASSERT_EQ(nodes.count(path), 1u) << path;
        EXPECT_EQ(nodes.at(path).last_value, node.last_value) << path;
        EXPECT_EQ(nodes.at(path).writes, node.writes) << path;
    }
}

// Settings nodes are closed after their write, so only the handles that later operations need
// remain after start-up.
TEST_F(StartupTest, KeepsExactlyTheThreeNodesOpen) {
    init();
    const auto open = device.open_handles();
    EXPECT_EQ(open.size(), 3u);
    EXPECT_EQ(open.count(node::kFbStatus), 1u);
    EXPECT_EQ(open.count(node::kTouchBoost), 1u);
    EXPECT_EQ(open.count(node::kLongTouchBoost), 1u);
}

// One combination of the two touch-boost nodes. The expected lines run from the existence test to
// the open, with the error line if that open fails. The stream operator makes a failing case print
// its name.
struct PathChoice {
    const char* name;
    NodeState direct;
    NodeState hotplug;
    Trace expected;
    friend std::ostream& operator<<(std::ostream& os, const PathChoice& c) { return os << c.name; }
};

class TouchBoostPathTest : public ModuleTest, public ::testing::WithParamInterface<PathChoice> {};

TEST_P(TouchBoostPathTest, ExistenceTestChoosesThePath) {
    device.set_node(node::kTouchBoost, GetParam().direct);
    device.set_node(node::kHotplugTouchBoost, GetParam().hotplug);
    init();
    Trace trace = device.rendered_trace();
    // Guards the slice below: a trace shorter than the offset plus the two or three expected lines
    // would put the end iterator out of range.
    ASSERT_GE(trace.size(), 3 + GetParam().expected.size());
    // Skip the initing lines and the frame-buffer open.
    const Trace choice(trace.begin() + 3, trace.begin() + 3 + static_cast<long>(GetParam().expected.size()));
    EXPECT_TRACE(choice, GetParam().expected);
}

// The third case has no existence test for the hotplug path: the module opens it directly once
// touch_boost is found missing. The first shows that a present hotplug node is not touched when
// touch_boost exists.
INSTANTIATE_TEST_SUITE_P(
    Paths, TouchBoostPathTest,
    ::testing::Values(PathChoice{"DirectWinsOverHotplug",
                                 NodeState::present,
                                 NodeState::present,
                                 {exists(node::kTouchBoost), opened(node::kTouchBoost)}},
                      PathChoice{"DirectAlone",
                                 NodeState::present,
                                 NodeState::missing,
                                 {exists(node::kTouchBoost), opened(node::kTouchBoost)}},
                      PathChoice{"HotplugWithoutTestingIt",
                                 NodeState::missing,
                                 NodeState::present,
                                 {exists(node::kTouchBoost, -1), opened(node::kHotplugTouchBoost)}},
                      PathChoice{"NeitherLogsTheHotplugPath",
                                 NodeState::missing,
                                 NodeState::missing,
                                 {exists(node::kTouchBoost, -1), open_result(node::kHotplugTouchBoost, -1),
                                  error("Error opening /sys/power/loadsteer/hotplug/touch_boost -1\n")}}),
    param_name);

TEST_F(StartupTest, HandleZeroIsAcceptedSilentlyAndMeansNotOpen) {
    device.set_node(node::kFbStatus, NodeState::zero_handle);
    device.set_node(node::kTouchBoost, NodeState::zero_handle);
    device.set_node(node::kLongTouchBoost, NodeState::zero_handle);
    init();
    const Trace trace = device.rendered_trace();
    // Six lines: two from kStart, then the frame-buffer open, the existence test and two boost
    // opens. No error line stands among them, so an open returning 0 is not logged as a failure.
    const Trace head(trace.begin(), trace.begin() + 6);
    EXPECT_TRACE(head,
                 kStart + Trace{open_result(node::kFbStatus, 0), exists(node::kTouchBoost),
                                open_result(node::kTouchBoost, 0), open_result(node::kLongTouchBoost, 0)});
    device.clear_trace();
    set_interactive(1);
    boost(7);
    // With all three handles 0, neither call writes anything. Only the long-duration handle is
    // reported; the interactive state and the first boost node are skipped without a line.
    EXPECT_TRACE(device.rendered_trace(), (Trace{error("long long_duration_touch_boost fd 0")}));
}

TEST_F(StartupTest, SettingsRowOpeningAsHandleZeroIsStillWrittenAndClosed) {
    device.set_node(node::kLaunchEvent, NodeState::zero_handle);
    init();
    const Trace trace = device.rendered_trace();
    // launch_event is the first settings row, and its four lines (log, open, write, close) fill
    // indexes 6 to 9. Unlike the kept handles, a row's handle of 0 counts as open.
    const Trace launch(trace.begin() + 6, trace.begin() + 10);
    EXPECT_TRACE(
        launch,
        (Trace{info("Setting /sys/power/loadsteer/launch_event to 0\n"), open_result(node::kLaunchEvent, 0),
               wrote(node::kLaunchEvent, std::string("0\0", 2)), closed(node::kLaunchEvent)}));
}

TEST_F(StartupTest, SecondStartUpOpensAgainWithoutClosing) {
    init();
    init();
    const auto open = device.open_handles();
    // Three handles from each start-up: the second one replaces the module's kept values but does
    // not close the earlier handles.
    EXPECT_EQ(open.size(), 6u);
    EXPECT_EQ(open.count(node::kFbStatus), 2u);
    // Later operations use the newest handles.
    device.clear_trace();
    set_interactive(1);
    // Both frame-buffer handles share one path key, so the entry just before the end of the equal
    // range is taken as the newer. The first traced call after clearing is the write, and it must
    // carry that handle.
    EXPECT_EQ(device.trace().at(0).fd, std::prev(open.equal_range(node::kFbStatus).second)->second);
}

TEST_F(StartupTest, OnlyErrorLinesWhenTheMaskLacksInfo) {
    // Under this mask the initing line and the "Setting ..." lines must vanish while the failed
    // open is still reported. The loop keeps log calls only, so opens, writes and the mask call do
    // not count.
    device.set_mask(0x10, true);
    device.set_node(node::kMediaMode, NodeState::missing);
    init();
    Trace logged;
    for (const sim::Call& e : device.trace()) {
        if (e.kind == sim::Call::Kind::log) {
            logged.push_back(sim::render(e));
        }
    }
    EXPECT_TRACE(logged, (Trace{error("Error opening /sys/power/loadsteer/apps/media_mode -1\n")}));
}
