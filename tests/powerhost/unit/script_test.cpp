// SPDX-License-Identifier: Apache-2.0
// The script parser on its own: what each well-formed line means, why each
// malformed one is refused, and that an event's text reads back as itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "tests/support/device_paths.h"
#include "tools/powerhost/script_line.h"

using powerhost::BoostEvent;
using powerhost::DeviceChange;
using powerhost::Event;
using powerhost::HintEvent;
using powerhost::InitEvent;
using powerhost::InteractiveEvent;
using powerhost::parse_line;

namespace powerhost {
// Names the event in failure messages.
void PrintTo(const Event& event, std::ostream* os) { *os << format_event(event); }
}  // namespace powerhost

namespace {

// The largest data a hint can carry. The table pairs it with the text 18446744073709551615, 2^64 -
// 1, so the rows count on a 64-bit uintptr_t; with 32 bits that text would no longer mean this
// value.
constexpr std::uintptr_t kMaxData = std::numeric_limits<std::uintptr_t>::max();

// A line that must parse, with the event it must give. The text is a C string and ends at its
// first NUL, so a line holding a NUL byte cannot be a row here and has a test of its own.
struct GoodLine {
    const char* text;
    Event event;
    // gtest prints a failing row with this. The quotes keep blanks at either end visible, as in
    // the row "  init\t".
    friend std::ostream& operator<<(std::ostream& os, const GoodLine& l) {
        return os << '"' << l.text << '"';
    }
};

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLineTest, MeansItsEvent) {
    const auto parsed = parse_line(GetParam().text);
    // Compared before the ASSERT below ends the test, so that a line refused by mistake shows the
    // parser's reason.
    EXPECT_EQ(parsed.error, "");
    // ASSERT, not EXPECT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(parsed.event.has_value());
    // On a mismatch both events are printed through PrintTo above, as script lines rather than as
    // raw bytes.
    EXPECT_EQ(*parsed.event, GetParam().event);
}

// Blanks around the words, a final \r and a comment after a blank do not count. A leading zero
// does not mean octal: 010 is 10. Hexadecimal is read by value, not as a bit pattern, so INT32_MIN
// is -0x80000000. Leading zeros do not count towards the range, so the long row for boost still
// means 7. A hint without data gets data 0. A device's short name stands for a whole path and need
// not be its last part: long_touch_boost means long_duration_touch_boost.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodLineTest,
    ::testing::Values(
        GoodLine{"init", InitEvent{}}, GoodLine{"  init\t", InitEvent{}}, GoodLine{"init\r", InitEvent{}},
        GoodLine{"init # start-up", InitEvent{}}, GoodLine{"interactive on", InteractiveEvent{1}},
        GoodLine{"interactive off", InteractiveEvent{0}}, GoodLine{"interactive 7", InteractiveEvent{7}},
        GoodLine{"interactive -1", InteractiveEvent{-1}},
        GoodLine{"interactive 2147483647", InteractiveEvent{2147483647}},
        GoodLine{"interactive -2147483648", InteractiveEvent{INT32_MIN}},
        GoodLine{"interactive 0x7fffffff", InteractiveEvent{2147483647}},
        GoodLine{"interactive -0x80000000", InteractiveEvent{INT32_MIN}},
        GoodLine{"interactive 010", InteractiveEvent{10}}, GoodLine{"hint interaction", HintEvent{2, 0}},
        GoodLine{"hint vsync", HintEvent{1, 0}}, GoodLine{"hint sustained_performance", HintEvent{6, 0}},
        GoodLine{"hint disable_touch", HintEvent{9, 0}}, GoodLine{"hint 2", HintEvent{2, 0}},
        GoodLine{"hint 0x2", HintEvent{2, 0}}, GoodLine{"hint -5", HintEvent{-5, 0}},
        GoodLine{"hint launch 1", HintEvent{8, 1}},
        GoodLine{"hint 1000 0xDEADBEEF", HintEvent{1000, 0xdeadbeef}},
        GoodLine{"hint vsync 18446744073709551615", HintEvent{1, kMaxData}},
        GoodLine{"boost 0", BoostEvent{0}}, GoodLine{"boost 1", BoostEvent{1}},
        GoodLine{"boost 4294967295", BoostEvent{4294967295u}},
        GoodLine{"boost 0xFFFFFFFF", BoostEvent{4294967295u}},
        GoodLine{"boost 00000000000000000000007", BoostEvent{7}},
        GoodLine{"device touch_boost busy",
                 DeviceChange{{"/sys/power/loadsteer/touch_boost", sim::NodeState::busy}}},
        GoodLine{"device /sys/power/wait_for_fb_status failing",
                 DeviceChange{{"/sys/power/wait_for_fb_status", sim::NodeState::failing}}},
        GoodLine{"device long_touch_boost missing  # removed while open",
                 DeviceChange{{"/sys/power/loadsteer/long_duration_touch_boost", sim::NodeState::missing}}}));

// The third result of parse_line, besides an event and a refusal: no event and no error. A caller
// must therefore look at the error to know that a line was refused; a missing event alone does not
// say so.
TEST(ScriptLineTest, BlankAndCommentLinesHoldNoEvent) {
    // "#init" needs no blank after the # to be a comment. A # that ends a word starts none: "boost
    // 5#" is refused below as a bad number.
    for (const char* text : {"", "   ", "\t\r", "# comment", "   # indented comment", "#init"}) {
        const auto parsed = parse_line(text);
        EXPECT_FALSE(parsed.event.has_value()) << text;
        EXPECT_EQ(parsed.error, "") << text;
    }
}

// A line that must be refused, with its message. The text is a std::string, unlike GoodLine's,
// because one row is joined together at run time from node::kNoSuchNode.
struct BadLine {
    std::string text;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const BadLine& l) { return os << '"' << l.text << '"'; }
};

class BadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineTest, IsRefusedWithItsReason) {
    const auto parsed = parse_line(GetParam().text);
    // EXPECT is enough, as nothing here dereferences the event, and the message is compared even
    // when a line was wrongly accepted.
    EXPECT_FALSE(parsed.event.has_value());
    // The whole message is compared, so a new hint name, node state or wording in the parser has
    // to be followed in the rows below.
    EXPECT_EQ(parsed.error, GetParam().error);
}

// The count of arguments is checked before their meaning, and a number's form before its range:
// 99999999999999999999x is no number, not one too large, so the digits must be read to the end
// even after they overflow. For boost a minus sign alone puts a number out of range, even -0. A
// hint that starts with a digit is taken as a number, so "hint 2x" gets the number's message and
// "hint Interaction" the list of names. Words are matched by case. A vertical tab is a control
// character here, though a tab or \r between words is a blank.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadLineTest,
    ::testing::Values(
        BadLine{"start", "unknown event: expected init, interactive, hint, boost or device"},
        BadLine{"INIT", "unknown event: expected init, interactive, hint, boost or device"},
        BadLine{"init now", "init takes no arguments"},
        BadLine{"device fb_status",
                "device takes a node and a state: present, missing, refusing, busy, short, read-only, "
                "zero-handle or failing"},
        BadLine{"device " + std::string(node::kNoSuchNode) + " busy",
                "unknown node " + std::string(node::kNoSuchNode) +
                    ": expected a short name such as fb_status, or a path under /sys/power/"},
        BadLine{"device /sys/power/wait_for_fb_stat busy",
                "unknown node /sys/power/wait_for_fb_stat: the module uses no such node; did you mean "
                "/sys/power/wait_for_fb_status (fb_status)?"},
        BadLine{"device fb_status broken",
                "unknown state: expected present, missing, refusing, busy, short, read-only, zero-handle or "
                "failing"},
        BadLine{"interactive",
                "interactive takes one argument: on, off or a number (decimal, or hexadecimal with "
                "0x)"},
        BadLine{"interactive on off",
                "interactive takes one argument: on, off or a number (decimal, or hexadecimal with 0x)"},
        BadLine{"interactive yes", "interactive takes on, off or a number (decimal, or hexadecimal with 0x)"},
        BadLine{"interactive ON", "interactive takes on, off or a number (decimal, or hexadecimal with 0x)"},
        BadLine{"interactive 2147483648", "interactive is out of range: -2147483648 to 2147483647"},
        BadLine{"interactive -2147483649", "interactive is out of range: -2147483648 to 2147483647"},
        BadLine{"interactive 0x80000000", "interactive is out of range: -2147483648 to 2147483647"},
        BadLine{"interactive 99999999999999999999999",
                "interactive is out of range: -2147483648 to 2147483647"},
        BadLine{"hint", "hint takes a name or a number, then optionally data (a number)"},
        BadLine{"hint vsync 1 2", "hint takes a name or a number, then optionally data (a number)"},
        BadLine{
            "hint Interaction",
            "unknown hint name: expected one of vsync, interaction, video_encode, video_decode, low_power, "
            "sustained_performance, vr_mode, launch, disable_touch, or a number"},
        BadLine{"hint 2147483648", "hint is out of range: -2147483648 to 2147483647"},
        BadLine{"hint 2x", "hint takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"hint vsync -1", "hint data is out of range: 0 to 18446744073709551615"},
        BadLine{"hint vsync 18446744073709551616", "hint data is out of range: 0 to 18446744073709551615"},
        BadLine{"hint vsync data", "hint data takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost", "boost takes one argument: a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 1 2", "boost takes one argument: a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost -1", "boost is out of range: 0 to 4294967295"},
        BadLine{"boost -0", "boost is out of range: 0 to 4294967295"},
        BadLine{"boost 4294967296", "boost is out of range: 0 to 4294967295"},
        BadLine{"boost 0x100000000", "boost is out of range: 0 to 4294967295"},
        BadLine{"boost 12abc", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 99999999999999999999x", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost +1", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost --1", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 0x", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 0x-1", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 1.5", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 5#", "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLine{"boost 1\v", "control character in the line"},
        BadLine{"boost \x7f", "control character in the line"}));

TEST(ScriptLineTest, NulByteIsRefused) {
    // The length is given because a string_view made from the literal alone would end at the NUL
    // and hold just "boost 1", a good line. The 9 bytes are the 7 of "boost 1", the NUL and the 2.
    // The literal is in two pieces because \02 in one piece would be a single octal escape.
    const auto parsed =
        parse_line(std::string_view("boost 1\0"
                                    "2",
                                    9));
    EXPECT_FALSE(parsed.event.has_value());
    EXPECT_EQ(parsed.error, "control character in the line");
}

TEST(ScriptLineTest, NumbersNeverWrap) {
    // Each is one past a limit; a wrap would turn it into a valid small value.
    EXPECT_FALSE(parse_line("boost 4294967296").event);
    // 2^64 + 1: gathered in 64 bits without an overflow check, it would come out as 1.
    EXPECT_FALSE(parse_line("boost 18446744073709551617").event);
    // 2^32 + 1: cut to 32 bits it would be 1, the same event as "interactive on".
    EXPECT_FALSE(parse_line("interactive 4294967297").event);
    // One below INT32_MIN: cut to 32 bits it would be 2147483647, a valid hint.
    EXPECT_FALSE(parse_line("hint -2147483649").event);
}

// Holds format_event and parse_line to each other: whatever the one writes, the other must read as
// the same event. The text itself is left free here.
TEST(ScriptLineTest, FormattedEventsReadBackAsThemselves) {
    // Values where the two could part: INT32_MIN, whose magnitude does not fit an int32_t; data of
    // 0, which is left out of the text; the hint 77, which has no name; and node states whose word
    // in a line is not the enumerator's, such as "short" for short_write.
    const Event events[] = {
        InitEvent{},
        InteractiveEvent{0},
        InteractiveEvent{1},
        InteractiveEvent{INT32_MIN},
        InteractiveEvent{-1},
        HintEvent{2, 0},
        HintEvent{INT32_MIN, kMaxData},
        HintEvent{77, 5},
        BoostEvent{0},
        BoostEvent{4294967295u},
        DeviceChange{{"/sys/power/loadsteer/apps/media_mode", sim::NodeState::short_write}},
        DeviceChange{{"/sys/power/loadsteer/touch_boost", sim::NodeState::read_only}},
        DeviceChange{{"/sys/power/wait_for_fb_status", sim::NodeState::failing}}};
    for (const Event& event : events) {
        const std::string text = powerhost::format_event(event);
        const auto parsed = parse_line(text);
        // Shows the text and why it was refused. The ASSERT also ends the loop, so the events
        // after a refused one are not tried.
        ASSERT_TRUE(parsed.event.has_value()) << text << ": " << parsed.error;
        EXPECT_EQ(*parsed.event, event) << text;
    }
}

TEST(ScriptLineTest, HintsAreFormattedByName) {
    // Data of 0 is left out, which loses nothing, since the parser gives a hint without data the
    // same 0.
    EXPECT_EQ(powerhost::format_event(HintEvent{2, 0}), "hint interaction");
    // 10 is one past disable_touch, 9, and has no name, so the number is written.
    EXPECT_EQ(powerhost::format_event(HintEvent{10, 0}), "hint 10");
    // Data other than 0 must follow the name, or it would be lost on reading back.
    EXPECT_EQ(powerhost::format_event(HintEvent{8, 3}), "hint launch 3");
}

}  // namespace
