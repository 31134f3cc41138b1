// SPDX-License-Identifier: Apache-2.0
// The simulated device behaves as a real kernel's sysfs attributes do: a
// node's state reaches handles already open on it, a removed node's handles
// stay dead when it comes back, and the store trace shows only what reached a
// node's store. The module sees each of these through its own calls.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/param_name.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

std::string store(std::string_view path, std::string_view bytes, std::string_view result) {
    return "store " + std::string(path) + " " + std::to_string(bytes.size()) + " \"" + sim::escape(bytes) +
           "\" -> " + std::string(result);
}

std::string write_result(std::string_view path, std::string_view bytes, std::string_view result) {
    return "write " + std::string(path) + " \"" + sim::escape(bytes) + "\" " + std::to_string(bytes.size()) +
           " -> " + std::string(result);
}

}  // namespace

// The long-duration node changes state after start-up opened it; a boost then
// meets the new state through the handle it kept.
struct OpenHandleCase {
    const char* name;
    NodeState state;
    const char* write;  // the write's result as the trace shows it
    const char* store;  // what the store returned; empty: the store was not called
    bool logged;        // the module logs the write as failed
    friend std::ostream& operator<<(std::ostream& os, const OpenHandleCase& c) { return os << c.name; }
};

class OpenHandleStateTest : public ModuleTest, public ::testing::WithParamInterface<OpenHandleCase> {};

TEST_P(OpenHandleStateTest, ReachesTheKeptHandle) {
    const OpenHandleCase& c = GetParam();
    const std::string bytes = boost_bytes("1\n");
    init();
    device.set_node(node::kLongTouchBoost, c.state);
    device.clear_trace();
    boost(1);

    Trace expected = {wrote(node::kTouchBoost, bytes), write_result(node::kLongTouchBoost, bytes, c.write)};
    if (c.logged) {
        expected.push_back(error("Error writing to " + std::string(node::kLongTouchBoost) + " error:-1\n"));
    }
    EXPECT_TRACE(device.rendered_trace(), expected);

    Trace stores = {store(node::kTouchBoost, bytes, "30")};
    if (*c.store != '\0') {
        stores.push_back(store(node::kLongTouchBoost, bytes, c.store));
    }
    EXPECT_TRACE(device.store_trace(), stores);
}

INSTANTIATE_TEST_SUITE_P(
    States, OpenHandleStateTest,
    ::testing::Values(OpenHandleCase{"Present", NodeState::present, "30", "30", false},
                      OpenHandleCase{"Refusing", NodeState::refusing, "-1 EINVAL", "-EINVAL", true},
                      OpenHandleCase{"Busy", NodeState::busy, "-1 EBUSY", "-EBUSY", true},
                      OpenHandleCase{"Short", NodeState::short_write, "29", "29", false},
                      // Permissions count at open only.
                      OpenHandleCase{"ReadOnly", NodeState::read_only, "30", "30", false},
                      OpenHandleCase{"Removed", NodeState::missing, "-1 ENODEV", "", true}),
    param_name);

using DeviceModelTest = ModuleTest;

TEST_F(DeviceModelTest, ARemovedNodePutBackDoesNotReviveTheKeptHandle) {
    init();
    device.set_node(node::kFbStatus, NodeState::missing);
    device.set_node(node::kFbStatus, NodeState::present);
    device.clear_trace();
    set_interactive(1);
    EXPECT_TRACE(device.rendered_trace(),
                 Trace{write_result(node::kFbStatus, "1", "-1 ENODEV"),
                       error("Error writing to " + std::string(node::kFbStatus) + "\n")});

    // A new start-up opens the node that came back.
    init();
    device.clear_trace();
    set_interactive(0);
    EXPECT_TRACE(device.rendered_trace(), Trace{wrote(node::kFbStatus, "0")});
}

TEST_F(DeviceModelTest, AReadOnlyNodeRefusesToOpenForWritingButExists) {
    device.set_node(node::kLongTouchBoost, NodeState::read_only);
    device.set_node(node::kLaunchEvent, NodeState::read_only);
    init();
    const Trace trace = device.rendered_trace();
    const auto has = [&trace](const std::string& line) {
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    };
    EXPECT_TRUE(has(open_result(node::kLongTouchBoost, -1, "EACCES")));
    EXPECT_TRUE(has(open_result(node::kLaunchEvent, -1, "EACCES")));
    EXPECT_TRUE(has(error("Error opening " + std::string(node::kLaunchEvent) + " -1\n")));

    // It is still there: the existence test finds it, and it opens for reading.
    EXPECT_EQ(::access(node::kLongTouchBoost, F_OK), 0);
    const int reader = ::open(node::kLongTouchBoost, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(reader, 0) << "a read-only node must open for reading";
    if (reader >= 0) {
        ::close(reader);
    }
}

TEST_F(DeviceModelTest, AReadOnlyNodeRefusesAnOpenForReadingAndWritingToo) {
    // As a kernel's attribute of mode 0444 does, for root too.
    device.set_node(node::kFbStatus, NodeState::read_only);
    for (const int flags : {O_WRONLY, O_RDWR}) {
        errno = 0;
        EXPECT_EQ(::open(node::kFbStatus, flags | O_CLOEXEC), -1) << flags;
        EXPECT_EQ(errno, EACCES) << flags;
    }
}

TEST_F(DeviceModelTest, APathThatOnlyBeginsLikeTheDevicesIsNotTheDevices) {
    // Passed to the C library: no such file there, and nothing in the trace.
    for (const char* path : {"/sys/powerx/touch_boost", "/sys/power_x", "/sys/pow"}) {
        EXPECT_EQ(::open(path, O_WRONLY | O_CLOEXEC), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
        EXPECT_NE(::access(path, F_OK), 0) << path;
    }
    EXPECT_TRACE(device.rendered_trace(), Trace{});
}

TEST_F(DeviceModelTest, AShortStoreOfTheOneByteWriteReturnsZero) {
    device.set_node(node::kFbStatus, NodeState::short_write);
    init();
    device.clear_trace();
    set_interactive(1);
    EXPECT_TRACE(device.rendered_trace(), Trace{write_result(node::kFbStatus, "1", "0")});
    EXPECT_TRACE(device.store_trace(), Trace{store(node::kFbStatus, "1", "0")});
}

TEST_F(DeviceModelTest, AZeroLengthWriteNeverReachesTheStore) {
    init();
    const auto kept = device.open_handles();
    const auto fb = kept.find(node::kFbStatus);
    ASSERT_NE(fb, kept.end());
    device.clear_trace();
    EXPECT_EQ(::write(fb->second, "", 0), 0);
    EXPECT_TRACE(device.rendered_trace(), Trace{write_result(node::kFbStatus, "", "0")});
    EXPECT_TRUE(device.store_trace().empty());
}

TEST_F(DeviceModelTest, WithStandardInputClosedTheFirstNodeOpensAsZero) {
    const int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(close(STDIN_FILENO), 0);
    init();
    const auto kept = device.open_handles();
    // Handle 0 means "not open" to the module: nothing is written.
    device.clear_trace();
    set_interactive(1);
    const Trace stores = device.store_trace();
    // The device closes its handle 0 before the process's own stdin comes back.
    device.reset();
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);

    const auto fb = kept.find(node::kFbStatus);
    ASSERT_NE(fb, kept.end());
    EXPECT_EQ(fb->second, 0);
    EXPECT_TRUE(stores.empty());
}

TEST_F(DeviceModelTest, ResetForgetsTheHandlesOfAnEarlierModule) {
    init();
    EXPECT_EQ(device.open_handles().size(), 3u);
    device.reset();
    EXPECT_TRUE(device.open_handles().empty());
}
