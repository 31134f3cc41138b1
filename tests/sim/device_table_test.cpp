// SPDX-License-Identifier: Apache-2.0
// The device table that the simulated device, the kernel's and powerhost read
// (sim/device_table.h), held to the tests' own copy of the paths; and the
// simulated device refuses a node that the table does not have, unless a
// test adds it by name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/simulated_device.h"
#include "sim/table_nodes.h"
#include "tests/support/device_paths.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

class DeviceTableTest : public ::testing::Test {
protected:
    void SetUp() override { device.reset(); }
    void TearDown() override { device.reset(); }

    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
};

// The tests' name for a node that does not exist must stay so.
static_assert(sim::table_node(node::kNoSuchNode) == nullptr, "the device table has a node named as none");

TEST_F(DeviceTableTest, NamesTheDevicesNodesInOrder) {
    // The loop indexes both arrays by one count, so unequal lengths must end the test here, before
    // an index runs past the shorter one.
    ASSERT_EQ(std::size(sim::kNodeTable), std::size(node::kAll));
    for (std::size_t i = 0; i < std::size(node::kAll); ++i) {
        EXPECT_EQ(sim::kNodeTable[i].name, node::kAll[i].name) << i;
        EXPECT_EQ(sim::kNodeTable[i].path, node::kAll[i].path) << i;
    }
}

// docs/powerhost.md names the nodes by their short names in one sentence,
// "... by one of the short names `fb_status`, ... . Any other path ...".
TEST_F(DeviceTableTest, PowerhostsDocsNameEveryNodeInOrder) {
    std::ifstream in(POWER_POWERHOST_DOC);
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const std::size_t start = doc.find("by one of the short names");
    ASSERT_NE(start, std::string::npos) << "no list of short names in " << POWER_POWERHOST_DOC;
    const std::string list = doc.substr(start, doc.find("Any other path", start) - start);
    std::vector<std::string> named;
    // Backticks are taken in pairs. Marks at 0 and 10 around fb_status give the 9 characters from
    // 1; moving open to the closing mark keeps that mark from being read as the next opening one.
    for (std::size_t open = list.find('`'); open != std::string::npos; open = list.find('`', open + 1)) {
        const std::size_t close = list.find('`', open + 1);
        named.push_back(list.substr(open + 1, close - open - 1));
        open = close;
    }
    std::vector<std::string> names;
    std::transform(std::begin(sim::kNodeTable), std::end(sim::kNodeTable), std::back_inserter(names),
                   [](const auto& row) { return std::string(row.name); });
    EXPECT_EQ(named, names) << "in " << POWER_POWERHOST_DOC;
}

TEST_F(DeviceTableTest, TheDefaultDeviceLacksOnlyTheHotplugNode) {
    std::vector<std::string> expected;
    for (const node::Named& n : node::kAll) {
        if (std::string(n.path) != node::kHotplugTouchBoost) {
            expected.emplace_back(n.path);
        }
    }
    EXPECT_EQ(sim::SimulatedDevice::device_nodes(), expected);
    std::vector<std::string> present;
    for (const auto& [path, state] : device.nodes()) {
        EXPECT_EQ(state.state, NodeState::present) << path;
        present.push_back(path);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);
}

// A misspelt path would otherwise be a new node, and the one meant would stay
// as it was: the test would pass for the wrong reason.
TEST_F(DeviceTableTest, ANodeOutsideTheTableIsRefused) {
    const auto before = device.nodes();
    for (const char* path : {"/sys/power/loadsteer/touch_bost", "touch_boost",
                             "/sys/power/wait_for_fb_status/", "/sys/power/loadsteer/hotplug"}) {
        // EXPECT_THROW alone could not look at the message, which has to contain the refused path;
        // ADD_FAILURE is reached only when nothing was thrown.
        try {
            device.set_node(path, NodeState::missing);
            ADD_FAILURE() << "set_node took " << path;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_THROW(device.remove_node(path), std::invalid_argument) << path;
    }
    EXPECT_EQ(device.nodes().size(), before.size());
    // Refused here are a path already in the table, one outside /sys/power, the bare directory
    // with no node name, and a directory that merely starts with the same letters.
    EXPECT_THROW(device.add_extra_node(node::kFbStatus), std::invalid_argument);
    EXPECT_THROW(device.add_extra_node("/tmp/node"), std::invalid_argument);
    EXPECT_THROW(device.add_extra_node("/sys/power/"), std::invalid_argument);
    EXPECT_THROW(device.add_extra_node("/sys/powerx/node"), std::invalid_argument);
}

TEST_F(DeviceTableTest, AnExtraNodeIsANodeUntilTheReset) {
    const std::string extra = "/sys/power/loadsteer/extra";
    device.add_extra_node(extra, NodeState::busy);
    // The state changes from busy to refusing before the open, so EINVAL rather than EBUSY below
    // shows that set_node works on an added node.
    device.set_node(extra, NodeState::refusing);
    const int fd = ::open(extra.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "1", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(fd);
    EXPECT_TRACE(device.rendered_trace(), Trace{"open " + extra + " O_WRONLY|O_CLOEXEC -> fd",
                                                write_failed(extra, "1"), closed(extra)});

    device.reset();
    EXPECT_THROW(device.set_node(extra, NodeState::present), std::invalid_argument);
    EXPECT_EQ(device.nodes().count(extra), 0u);
    EXPECT_EQ(::open(extra.c_str(), O_WRONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
