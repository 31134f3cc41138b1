// SPDX-License-Identifier: Apache-2.0
// Power hints and the touch boost.
#include <cstdint>
#include <ostream>

#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/param_name.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

Trace boost_writes(std::string_view text, std::string_view touch_path = node::kTouchBoost) {
    return {wrote(touch_path, boost_bytes(text)), wrote(node::kLongTouchBoost, boost_bytes(text))};
}

}  // namespace

struct BoostCase {
    const char* name;
    std::uint32_t value;
    const char* text;
    // gtest prints a parameter through this operator, so a failure shows the case's name instead
    // of the struct's raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const BoostCase& c) { return os << c.name; }
};

class BoostValueTest : public ModuleTest, public ::testing::WithParamInterface<BoostCase> {};

TEST_P(BoostValueTest, WritesTheWholeZeroFilledBufferToBothNodes) {
    init();
    device.clear_trace();
    boost(GetParam().value);
    EXPECT_TRACE(device.rendered_trace(), boost_writes(GetParam().text));
    // The length is the same for every value: "0\n" has 2 characters and "4294967295\n" has 11,
    // yet both go out as 30 bytes.
    for (const sim::Call& e : device.trace()) {
        EXPECT_EQ(e.count, 30u);
    }
}

// The values cover one digit up to ten, with the step in length between 9 and 10. The largest is
// the top of the unsigned 32-bit range, which signed formatting would turn into -1.
INSTANTIATE_TEST_SUITE_P(Values, BoostValueTest,
                         ::testing::Values(BoostCase{"Zero", 0, "0\n"}, BoostCase{"One", 1, "1\n"},
                                           BoostCase{"Nine", 9, "9\n"}, BoostCase{"Ten", 10, "10\n"},
                                           BoostCase{"Mixed", 1234567890, "1234567890\n"},
                                           BoostCase{"Largest", 4294967295u, "4294967295\n"}),
                         param_name);

using BoostTest = ModuleTest;

// The order matters: ten digits go first, then one. A buffer kept between calls without refilling
// could still hold digits of 4294967295 behind "5\n".
TEST_F(BoostTest, LongerTextDoesNotLeaveDigitsForAShorterOne) {
    init();
    boost(4294967295u);
    device.clear_trace();
    boost(5);
    EXPECT_TRACE(device.rendered_trace(), boost_writes("5\n"));
}

TEST_F(BoostTest, HotplugPathIsWrittenWhenChosen) {
    device.set_node(node::kTouchBoost, NodeState::missing);
    device.set_node(node::kHotplugTouchBoost, NodeState::present);
    init();
    device.clear_trace();
    boost(3);
    EXPECT_TRACE(device.rendered_trace(), boost_writes("3\n", node::kHotplugTouchBoost));
}

TEST_F(BoostTest, BeforeStartUpOnlyLogsTheLongDurationHandle) {
    boost(1);
    EXPECT_TRACE(device.rendered_trace(), (Trace{mask(), error("long long_duration_touch_boost fd 0")}));
}

TEST_F(BoostTest, LongDurationNodeThatFailedToOpenIsLoggedOnEveryBoost) {
    device.set_node(node::kLongTouchBoost, NodeState::missing);
    init();
    device.clear_trace();
    boost(1);
    boost(2);
    EXPECT_TRACE(
        device.rendered_trace(),
        (Trace{wrote(node::kTouchBoost, boost_bytes("1\n")), error("long long_duration_touch_boost fd -1"),
               wrote(node::kTouchBoost, boost_bytes("2\n")), error("long long_duration_touch_boost fd -1")}));
}

// Both candidate paths must be missing, or the hotplug node would take the write. Unlike the
// long-duration handle, an unopened touch-boost handle leaves no error line.
TEST_F(BoostTest, TouchBoostNodeThatFailedToOpenIsSkippedSilently) {
    device.set_node(node::kTouchBoost, NodeState::missing);
    device.set_node(node::kHotplugTouchBoost, NodeState::missing);
    init();
    device.clear_trace();
    boost(1);
    EXPECT_TRACE(device.rendered_trace(), (Trace{wrote(node::kLongTouchBoost, boost_bytes("1\n"))}));
}

TEST_F(BoostTest, FailingTouchBoostWriteDoesNotStopTheLongDurationWrite) {
    // A refusing node opens but fails its writes, so the handles are valid and both writes are
    // attempted, each followed by its own error line.
    device.set_node(node::kTouchBoost, NodeState::refusing);
    device.set_node(node::kLongTouchBoost, NodeState::refusing);
    init();
    device.clear_trace();
    boost(1);
    EXPECT_TRACE(
        device.rendered_trace(),
        (Trace{write_failed(node::kTouchBoost, boost_bytes("1\n")),
               error("Error writing to /sys/power/loadsteer/touch_boost error:-1\n"),
               write_failed(node::kLongTouchBoost, boost_bytes("1\n")),
               error("Error writing to /sys/power/loadsteer/long_duration_touch_boost error:-1\n")}));
}

// The error text has to follow the path picked at start-up; a fixed touch_boost path in the
// message would fail here.
TEST_F(BoostTest, FailingWriteNamesTheChosenHotplugPath) {
    device.set_node(node::kTouchBoost, NodeState::missing);
    device.set_node(node::kHotplugTouchBoost, NodeState::refusing);
    init();
    device.clear_trace();
    boost(1);
    EXPECT_TRACE(device.rendered_trace(),
                 (Trace{write_failed(node::kHotplugTouchBoost, boost_bytes("1\n")),
                        error("Error writing to /sys/power/loadsteer/hotplug/touch_boost error:-1\n"),
                        wrote(node::kLongTouchBoost, boost_bytes("1\n"))}));
}

struct HintCase {
    const char* name;
    std::int32_t hint;  // any value the platform may pass, defined or not
    bool boosts;
    friend std::ostream& operator<<(std::ostream& os, const HintCase& c) { return os << c.name; }
};

class HintTest : public ModuleTest, public ::testing::WithParamInterface<HintCase> {};

// Each hint is sent with null data and again with a pointer to 0. Interaction must give the same
// boost of 1 both times, so four writes in all; any other value must leave the trace empty, log
// lines included.
TEST_P(HintTest, OnlyInteractionBoostsByOne) {
    init();
    device.clear_trace();
    int data = 0;
    hint(static_cast<power_hint_t>(GetParam().hint), nullptr);
    hint(static_cast<power_hint_t>(GetParam().hint), &data);
    const Trace expected = GetParam().boosts ? boost_writes("1\n") + boost_writes("1\n") : Trace{};
    EXPECT_TRACE(device.rendered_trace(), expected);
}

// Every defined hint, its neighbours and the extremes of the type.
INSTANTIATE_TEST_SUITE_P(
    Hints, HintTest,
    ::testing::Values(
        HintCase{"Vsync", POWER_HINT_VSYNC, false}, HintCase{"Interaction", POWER_HINT_INTERACTION, true},
        HintCase{"VideoEncode", POWER_HINT_VIDEO_ENCODE, false},
        HintCase{"VideoDecode", POWER_HINT_VIDEO_DECODE, false},
        HintCase{"LowPower", POWER_HINT_LOW_POWER, false},
        HintCase{"SustainedPerformance", POWER_HINT_SUSTAINED_PERFORMANCE, false},
        HintCase{"VrMode", POWER_HINT_VR_MODE, false}, HintCase{"Launch", POWER_HINT_LAUNCH, false},
        HintCase{"DisableTouch", POWER_HINT_DISABLE_TOUCH, false}, HintCase{"PastTheLast", 10, false},
        HintCase{"Zero", 0, false}, HintCase{"MinusOne", -1, false}, HintCase{"Negative", -2, false},
        HintCase{"Smallest", INT32_MIN, false}, HintCase{"Largest", INT32_MAX, false}),
    param_name);
