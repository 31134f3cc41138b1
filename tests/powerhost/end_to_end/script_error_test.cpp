// SPDX-License-Identifier: Apache-2.0
// A malformed script line, or one the module cannot take, is reported with
// where it is and its text, exit code 4, before any event runs: not even the
// implicit init, which on a device would already have written /sys/power.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// One malformed line and the message expected for it. name labels the case, line goes into the
// script as it stands, and reason is the message text after the quoted line.
struct BadLineCase {
    const char* name;
    std::string line;
    // Differs from line only where the message escapes something: a quote, a backslash, a tab or
    // another control byte.
    std::string shown;  // the line as the message quotes it
    std::string reason;
    // GoogleTest prints a parameter through this operator, so a failure shows the case's name and
    // not a dump of the struct's bytes.
    friend std::ostream& operator<<(std::ostream& os, const BadLineCase& c) { return os << c.name; }
};

class ScriptErrorTest : public ::testing::TestWithParam<BadLineCase> {};

// The bad line sits between good ones, so a run that skipped it, or ran events up to it, would
// show in the output.
TEST_P(ScriptErrorTest, NamesTheLineBeforeAnyEventRuns) {
    const std::string script =
        scratch_file("bad.script", "# start\nboost 1\n" + GetParam().line + "\ninteractive off\nboost 2\n");
    const HostRun run = run_powerhost({"--simulate", module_path(), script});
    EXPECT_EQ(run.exit_code, 4);
    // Compared whole, so a second message, such as one about a later line, fails the test as well.
    EXPECT_EQ(run.err,
              "powerhost: " + script + ":3: \"" + GetParam().shown + "\": " + GetParam().reason + "\n");
    // The report is still printed after the error, with its headings and a count of zero calls.
    EXPECT_TRUE(has_lines_in_order(run.out, {"events", "trace: 0 file calls on /sys/power, in order"}))
        << run.out;
    // Both the event list and the trace put "> " before an event, so this one search covers the
    // two, whichever event it was.
    EXPECT_EQ(run.out.find("> "), std::string::npos) << "no event ran\n" << run.out;
}

// The out-of-range rows sit just past a limit: 2147483648 is one more than the largest int32,
// 4294967296 one more than the largest uint32, and -1 one less than zero. Each must be refused,
// not wrapped: -1 as hint data would otherwise become 18446744073709551615. A tab separates words
// as a space does, so "boost\t1\tx" fails for its two arguments, while an escape byte is refused
// as a control character.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrorTest,
    ::testing::Values(
        BadLineCase{"UnknownEvent", "reboot", "reboot",
                    "unknown event: expected init, interactive, hint, boost or device"},
        BadLineCase{"InteractiveWord", "interactive maybe", "interactive maybe",
                    "interactive takes on, off or a number (decimal, or hexadecimal with 0x)"},
        BadLineCase{"InteractiveOutOfRange", "interactive 2147483648", "interactive 2147483648",
                    "interactive is out of range: -2147483648 to 2147483647"},
        BadLineCase{
            "UnknownHint", "hint touch", "hint touch",
            "unknown hint name: expected one of vsync, interaction, video_encode, video_decode, low_power, "
            "sustained_performance, vr_mode, launch, disable_touch, or a number"},
        BadLineCase{"HintOutOfRange", "hint 0x80000000", "hint 0x80000000",
                    "hint is out of range: -2147483648 to 2147483647"},
        BadLineCase{"NegativeHintData", "hint interaction -1", "hint interaction -1",
                    "hint data is out of range: 0 to 18446744073709551615"},
        BadLineCase{"NegativeBoost", "boost -1", "boost -1", "boost is out of range: 0 to 4294967295"},
        BadLineCase{"BoostPastUint32", "boost 4294967296", "boost 4294967296",
                    "boost is out of range: 0 to 4294967295"},
        BadLineCase{"TrailingJunk", "boost 12abc", "boost 12abc",
                    "boost takes a number (decimal, or hexadecimal with 0x)"},
        BadLineCase{"ExtraArgument", "init now", "init now", "init takes no arguments"},
        BadLineCase{"QuotesAndBackslashes", R"(boost "1" \)", R"(boost \"1\" \\)",
                    "boost takes one argument: a number (decimal, or hexadecimal with 0x)"},
        BadLineCase{"ControlCharacter", "boost 1\x1b[2J", "boost 1\\x1b[2J", "control character in the line"},
        BadLineCase{"TabInTheLine", "boost\t1\tx", "boost\\t1\\tx",
                    "boost takes one argument: a number (decimal, or hexadecimal with 0x)"}),
    param_name);

// Events given with -e have no file or line, so the label is their position among the -e options,
// counted from 1.
TEST(ScriptErrorTest, CommandLineEventIsNamedByItsPlace) {
    const HostRun run = run_powerhost({"--simulate", module_path(), "-e", "boost 1", "-e", "boost one"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err,
              "powerhost: -e 2: \"boost one\": boost takes a number (decimal, or hexadecimal with 0x)\n");
}

// "boost 1" is well formed; it is refused because of what this module exports, and the message
// still needs the line's own text and number.
TEST(ScriptErrorTest, ALineTheModuleCannotTakeIsQuotedAsWritten) {
    // The refused line is not the last: the message quotes it, not its neighbour.
    const std::string script =
        scratch_file("refused.script", "# the module exports no boost\nboost 1\ninit\n");
    const HostRun run = run_powerhost({"--simulate", fixture_path("empty_slots"), script});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err, "powerhost: " + script + ":2: \"boost 1\": the module does not export touch_boost\n");
}

TEST(ScriptErrorTest, TheScriptsNameIsEscapedInEveryLabel) {
    const std::string script = scratch_file("esc\x1b[2J.script", "boost 1\n");
    const HostRun run = run_powerhost({"--simulate", module_path(), script});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string shown = script;
    // One raw byte becomes the four characters \x1b; the rest of the path stays as it is.
    shown.replace(shown.find('\x1b'), 1, "\\x1b");
    // The label appears twice, after the event in the list and, indented, in the trace, and each
    // must be escaped.
    EXPECT_TRUE(
        has_lines_in_order(run.out, {"> boost 1  [" + shown + ":1]", "  > boost 1  [" + shown + ":1]"}))
        << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a raw escape byte";
}

TEST(ScriptErrorTest, StandardInputLinesAreNumbered) {
    const HostRun run = run_powerhost({"--simulate", module_path(), "-"}, "init\n\nboost\n");
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(
        run.err,
        "powerhost: stdin:3: \"boost\": boost takes one argument: a number (decimal, or hexadecimal with "
        "0x)\n");
    EXPECT_EQ(run.out.find("> init"), std::string::npos) << run.out;
}

// No event here is an init, so powerhost would add its own first. Three good events precede the
// bad one, and neither they nor that init may run.
TEST(ScriptErrorTest, BadLineAfterGoodOnesStopsEvenTheImplicitInit) {
    const HostRun run = run_powerhost({"--simulate", module_path(), "-e", "interactive on", "-e", "boost 1",
                                       "-e", "hint vsync", "-e", "boost x"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err,
              "powerhost: -e 4: \"boost x\": boost takes a number (decimal, or hexadecimal with 0x)\n");
    EXPECT_TRUE(has_lines_in_order(run.out, {"events", "trace: 0 file calls on /sys/power, in order"}))
        << run.out;
    EXPECT_EQ(run.out.find("> "), std::string::npos) << run.out;
}

// A 10 MB line gives a message of a line's length, not of 40 MB.
TEST(ScriptErrorTest, MessageQuotesAHugeLineOnlyInPart) {
    // The number is all digits, so it is refused for its range and not for its form.
    const std::string line = "boost " + std::string(std::size_t{10} * 1024 * 1024, '1');
    const std::string script = scratch_file("huge.script", "init\n" + line + "\n");
    const HostRun run = run_powerhost({"--simulate", module_path(), script});
    EXPECT_EQ(run.exit_code, 4);
    // The quote stops at 80 characters, "boost " and 74 digits, and the size in brackets is that
    // of the whole line, 10485766 bytes.
    EXPECT_EQ(run.err, "powerhost: " + script + ":2: \"boost " + std::string(74, '1') + "...\" (" +
                           std::to_string(line.size()) + " bytes): boost is out of range: 0 to 4294967295\n");
}

TEST(ScriptErrorTest, EscapesInALongLineAreNotCutInHalf) {
    const std::string line = "boost " + std::string(200, '\x1b');
    const HostRun run = run_powerhost({"--simulate", module_path(), "-e", line});
    EXPECT_EQ(run.exit_code, 4);
    std::string shown;
    // "boost " takes 6 characters and each escape 4: 18 of them make 78, and a nineteenth would
    // make 82, past the 80 a quote may hold. The quote therefore ends two short instead of
    // splitting an escape. The 206 bytes are the raw line, 6 + 200.
    for (int i = 0; i < 18; ++i) {
        shown += "\\x1b";
    }
    EXPECT_EQ(run.err,
              "powerhost: -e 1: \"boost " + shown + "...\" (206 bytes): control character in the line\n");
}

TEST(ScriptErrorTest, MalformedFirstLineStopsBeforeAScriptInit) {
    // The script has an init of its own, after the bad line: nothing runs.
    const HostRun run = run_powerhost({"--simulate", module_path(), "-"}, "boost x\ninit\n");
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(has_lines_in_order(run.out, {"events", "trace: 0 file calls on /sys/power, in order"}))
        << run.out;
    EXPECT_EQ(run.out.find("> init"), std::string::npos) << run.out;
}

// The refused event comes first here, and the init after it must not run either.
TEST(ScriptErrorTest, BoostWithoutTheExportIsAnError) {
    const HostRun run =
        run_powerhost({"--simulate", fixture_path("empty_slots"), "-e", "boost 1", "-e", "init"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err, "powerhost: -e 1: \"boost 1\": the module does not export touch_boost\n");
    EXPECT_EQ(run.out.find("> init"), std::string::npos) << run.out;
}

// The good event comes first here, so the export has to be checked for the whole list before
// anything runs; a check made at each event's turn would let "interactive on" through.
TEST(ScriptErrorTest, BoostWithoutTheExportIsFoundBeforeTheEventsBeforeIt) {
    const HostRun run =
        run_powerhost({"--simulate", fixture_path("empty_slots"), "-e", "interactive on", "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_EQ(run.err, "powerhost: -e 2: \"boost 1\": the module does not export touch_boost\n");
    EXPECT_EQ(run.out.find("> "), std::string::npos) << run.out;
}

}  // namespace
