// SPDX-License-Identifier: Apache-2.0
// A node's store may take fewer bytes than written, or none of a one-byte
// write. The module takes any count as done: no error line, no second write,
// in each of its three operations.
#include <string>

#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/start_up_settings.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

// The write as the short node answers it: one byte fewer than written.
std::string wrote_short(std::string_view path, std::string_view bytes) {
    return "write " + std::string(path) + " \"" + sim::escape(bytes) + "\" " + std::to_string(bytes.size()) +
           " -> " + std::to_string(bytes.size() - 1);
}

Trace short_row(std::string_view path, std::string_view value) {
    const std::string bytes = std::string(value) + '\0';
    return {info("Setting " + std::string(path) + " to " + std::string(value) + "\n"), opened(path),
            wrote_short(path, bytes), closed(path)};
}

}  // namespace

using ShortWriteTest = ModuleTest;

TEST_F(ShortWriteTest, StartUpTakesAShortSettingAsDone) {
    for (const start_up::Setting& setting : start_up::settings()) {
        device.set_node(setting.path, NodeState::short_write);
    }
    init();
    // The media mode's one byte comes back as a count of 0: done all the same.
    const Trace expected = Trace{mask(),
                                 info("TAVIK power HAL initing."),
                                 opened(node::kFbStatus),
                                 exists(node::kTouchBoost),
                                 opened(node::kTouchBoost),
                                 opened(node::kLongTouchBoost)} +
                           start_up::rows({}, short_row);
    EXPECT_TRACE(device.rendered_trace(), expected);
}

TEST_F(ShortWriteTest, InteractiveStateTakesAZeroCountAsDone) {
    device.set_node(node::kFbStatus, NodeState::short_write);
    init();
    device.clear_trace();
    set_interactive(1);
    set_interactive(0);
    EXPECT_TRACE(device.rendered_trace(),
                 (Trace{wrote_short(node::kFbStatus, "1"), wrote_short(node::kFbStatus, "0")}));
}

TEST_F(ShortWriteTest, BoostTakesAShortWriteAsDoneOnBothNodes) {
    device.set_node(node::kTouchBoost, NodeState::short_write);
    device.set_node(node::kLongTouchBoost, NodeState::short_write);
    init();
    device.clear_trace();
    boost(7);
    hint(POWER_HINT_INTERACTION);
    EXPECT_TRACE(device.rendered_trace(), (Trace{wrote_short(node::kTouchBoost, boost_bytes("7\n")),
                                                 wrote_short(node::kLongTouchBoost, boost_bytes("7\n")),
                                                 wrote_short(node::kTouchBoost, boost_bytes("1\n")),
                                                 wrote_short(node::kLongTouchBoost, boost_bytes("1\n"))}));
}

TEST_F(ShortWriteTest, HotplugBoostNodeTakesAShortWriteAsDone) {
    device.set_node(node::kTouchBoost, NodeState::missing);
    device.set_node(node::kHotplugTouchBoost, NodeState::short_write);
    init();
    device.clear_trace();
    boost(3);
    EXPECT_TRACE(device.rendered_trace(), (Trace{wrote_short(node::kHotplugTouchBoost, boost_bytes("3\n")),
                                                 wrote(node::kLongTouchBoost, boost_bytes("3\n"))}));
}
