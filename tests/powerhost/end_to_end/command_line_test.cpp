// SPDX-License-Identifier: Apache-2.0
// Command lines powerhost refuses: one line, exit code 2, nothing loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/device_paths.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// One refused command line. The error is kept without the "powerhost: " in front and the newline
// behind, which the test adds. The stream operator makes gtest print the case's name instead of
// the bytes of the struct.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.name; }
};

class CommandLineTest : public ::testing::TestWithParam<UsageCase> {};

// The a.so in the cases need not exist: a module that cannot be loaded gives exit code 3, so
// getting 2 here also shows that the command line was refused before any loading. The whole of
// stderr is compared, so a second line of output would fail the test.
TEST_P(CommandLineTest, RefusedWithExitCode2) {
    const HostRun run = run_powerhost(GetParam().args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: " + GetParam().error + "\n");
    EXPECT_EQ(run.out, "");
}

// The hint that ends the usage errors. The errors about reading a script come without it. It has
// to stay above the two constants that use it, since the constants of one source file are set up
// from top to bottom.
const std::string kMore = " (powerhost --help tells more)";
// Shared with TimeoutSpellingTest, which expects the same text for each spelling it refuses. The
// upper limit is not part of the message: 86400 seconds are taken and 86401 are refused with these
// same words.
const std::string kTimeoutTakes = "--timeout takes a number of seconds above 0, such as 5 or 0.5" + kMore;
// One message answers every option that describes the simulated device, whether it is --profile,
// --hotplug or a node state such as --busy and --failing.
const std::string kProfileNeedsSimulate =
    "a device profile (--profile, --hotplug, --STATE NODE) needs --simulate" + kMore;

INSTANTIATE_TEST_SUITE_P(
    Args, CommandLineTest,
    ::testing::Values(
        UsageCase{"NoModule", {}, "no module given" + kMore},
        UsageCase{"OnlyOptions", {"--simulate"}, "no module given" + kMore},
        // Standard input cannot be the module.
        UsageCase{"DashAsTheModule", {"--simulate", "-", "demo.script"}, "no module given" + kMore},
        UsageCase{"TooManyArguments",
                  {"a.so", "b.script", "c"},
                  "too many arguments: one module and at most one script" + kMore},
        UsageCase{"UnknownOption", {"--simulated", "a.so"}, "unknown option --simulated" + kMore},
        UsageCase{"EventWithoutText", {"a.so", "-e"}, "-e needs an event" + kMore},
        UsageCase{"BadLogLevel",
                  {"--log-level", "loud", "a.so"},
                  "--log-level takes verbose, debug, info, warn, error, fatal or silent" + kMore},
        UsageCase{"FlagWithValue", {"--simulate=yes", "a.so"}, "--simulate takes no value" + kMore},
        UsageCase{"UnknownNode",
                  {"--simulate", "--missing", node::kNoSuchNode, "a.so"},
                  "--missing: unknown node " + std::string(node::kNoSuchNode) +
                      ": expected a short name such as fb_status, or a path under /sys/power/" + kMore},
        UsageCase{
            "MisspeltNodePath",
            {"--simulate", "--failing", "/sys/power/loadsteer/long_duration_touchboost", "a.so"},
            "--failing: unknown node /sys/power/loadsteer/long_duration_touchboost: the module uses no "
            "such node; did you mean /sys/power/loadsteer/long_duration_touch_boost (long_touch_boost)?" +
                kMore},
        UsageCase{"EscapeBytesInANodeName",
                  {"--simulate", "--missing", "\x1b]0;owned\x07", "a.so"},
                  "--missing: unknown node \\x1b]0;owned\\x07: expected a short name such as fb_status, or a "
                  "path under /sys/power/" +
                      kMore},
        UsageCase{"EscapeBytesInAnOption", {"--\x1b[2J", "a.so"}, "unknown option --\\x1b[2J" + kMore},
        UsageCase{"EmptyModuleName", {"--simulate", ""}, "the module's name is empty" + kMore},
        UsageCase{
            "AmbiguousAbbreviation", {"--h", "a.so"}, "ambiguous option --h: --hotplug or --help" + kMore},
        UsageCase{"TabInANodeName",
                  {"--simulate", "--missing", "fb\tstatus", "a.so"},
                  "--missing: unknown node fb\\tstatus: expected a short name such as fb_status, or a path "
                  "under /sys/power/; did you mean fb_status?" +
                      kMore},
        UsageCase{"DeleteByteInAnOption", {"--\x7f", "a.so"}, "unknown option --\\x7f" + kMore},
        UsageCase{"TimeoutNotANumber", {"--timeout", "soon", "a.so"}, kTimeoutTakes},
        UsageCase{"TimeoutZero", {"--timeout", "0", "a.so"}, kTimeoutTakes},
        UsageCase{"TimeoutNegative", {"--timeout=-1", "a.so"}, kTimeoutTakes},
        UsageCase{"TimeoutPastADay", {"--timeout", "86401", "a.so"}, kTimeoutTakes},
        UsageCase{"TimeoutWithoutSeconds", {"a.so", "--timeout"}, kTimeoutTakes},
        UsageCase{"StoreTraceWithoutAName",
                  {"--simulate", "--store-trace", "", "a.so"},
                  "--store-trace needs a file" + kMore},
        UsageCase{"EmptyProfilePath",
                  {"--simulate", "--profile", "", "a.so"},
                  "cannot read profile \"\": the path is empty" + kMore},
        UsageCase{"ProfileIsADirectory",
                  {"--simulate", "--profile", "/", "a.so"},
                  "cannot read profile /: a directory" + kMore},
        UsageCase{"ProfileReadError",
                  {"--simulate", "--profile", "/proc/self/mem", "a.so"},
                  "cannot read profile /proc/self/mem: Input/output error after 0 bytes" + kMore},
        UsageCase{"ProfileWithoutSimulate", {"--failing", "fb_status", "a.so"}, kProfileNeedsSimulate},
        // Last on the line too, with nothing after it to notice it by.
        UsageCase{"HotplugLastWithoutSimulate", {"a.so", "--hotplug"}, kProfileNeedsSimulate},
        UsageCase{"StateLastWithoutSimulate", {"a.so", "--busy", "fb_status"}, kProfileNeedsSimulate},
        UsageCase{
            "ProfileFileLastWithoutSimulate", {"a.so", "--profile", "/dev/null"}, kProfileNeedsSimulate},
        UsageCase{"StoreTraceWithoutSimulate",
                  {"--store-trace", "stores.txt", "a.so"},
                  "--store-trace needs --simulate: a kernel keeps its own store trace" + kMore},
        UsageCase{"DeviceControlWithSimulate",
                  {"--simulate", "--device-control", "/sys/kernel/debug/x", "a.so"},
                  "--device-control is for a real device: with --simulate, device events set the "
                  "simulated nodes" +
                      kMore},
        UsageCase{"MissingProfileFile",
                  {"--simulate", "--profile", "/nonexistent/profile", "a.so"},
                  "cannot read profile /nonexistent/profile: No such file or directory" + kMore},
        UsageCase{"MissingScript",
                  {"--simulate", "a.so", "/nonexistent/demo.script"},
                  "cannot read script /nonexistent/demo.script: No such file or directory"},
        UsageCase{
            "EmptyScriptPath", {"--simulate", "a.so", ""}, "cannot read script \"\": the path is empty"},
        UsageCase{"ScriptIsADirectory", {"--simulate", "a.so", "/"}, "cannot read script /: a directory"},
        UsageCase{"ScriptReadError",
                  {"--simulate", "a.so", "/proc/self/mem"},
                  "cannot read script /proc/self/mem: Input/output error after 0 bytes"},
        UsageCase{"ScriptNameWithEscapeBytes",
                  {"--simulate", "a.so", "/nonexistent/\x1b[31mred"},
                  "cannot read script /nonexistent/\\x1b[31mred: No such file or directory"},
        // A backslash, then "x1b": not to be shown as a name holding an escape byte.
        UsageCase{"ScriptNameWithABackslash",
                  {"--simulate", "a.so", "/nonexistent/a\\x1b"},
                  "cannot read script /nonexistent/a\\\\x1b: No such file or directory"},
        // The first reader would take all of standard input, and the second
        // run on nothing.
        UsageCase{
            "ProfileAndScriptBothFromStandardInput",
            {"--simulate", "--profile", "-", "a.so", "-"},
            "--profile - and the script - both read standard input: one of them must be a file" + kMore},
        UsageCase{"TwoProfilesFromStandardInput",
                  {"--simulate", "--profile", "-", "--profile=-", "a.so"},
                  "--profile - is given twice: standard input is read once" + kMore}),
    param_name);

// --timeout takes decimal seconds and nothing that merely reads as a number.
struct TimeoutCase {
    const char* name;
    // The text behind --timeout= exactly as typed, so that spaces, signs and the empty text can be
    // cases too.
    const char* seconds;
    // True when the run must go ahead, false when it must be refused with kTimeoutTakes.
    bool taken;
    friend std::ostream& operator<<(std::ostream& os, const TimeoutCase& c) { return os << c.name; }
};

class TimeoutSpellingTest : public ::testing::TestWithParam<TimeoutCase> {};

// A taken spelling has to lead to a whole successful run, which is why this test needs the real
// module and an event, unlike the refused command lines above.
TEST_P(TimeoutSpellingTest, OnlyDecimalSecondsAreTaken) {
    // The equals sign ties the value to the option. An empty spelling then arrives as
    // "--timeout=", where a separate argument could be mistaken for a missing value.
    const HostRun run = run_powerhost(
        {"--simulate", std::string("--timeout=") + GetParam().seconds, module_path(), "-e", "boost 1"});
    if (GetParam().taken) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
    } else {
        // Refusal has to come before the run starts, so stdout must be empty as well.
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "powerhost: " + kTimeoutTakes + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// Many of the refused spellings are ones that strtod reads without complaint: 1e1, .5, 5., +5,
// 0x10, inf, nan and a space in front. A parser built on strtod alone would therefore fail here.
// The range is tested by value and not by length: 86400.000 is exactly the limit and is taken,
// while 0.000 is still zero and is refused.
INSTANTIATE_TEST_SUITE_P(
    Spellings, TimeoutSpellingTest,
    ::testing::Values(TimeoutCase{"Whole", "5", true}, TimeoutCase{"Fraction", "0.5", true},
                      TimeoutCase{"LeadingZero", "05", true}, TimeoutCase{"ADay", "86400", true},
                      TimeoutCase{"ADayWithAFraction", "86400.000", true},
                      TimeoutCase{"Exponent", "1e1", false}, TimeoutCase{"CapitalExponent", "1E1", false},
                      TimeoutCase{"FractionWithAnExponent", "0.5e1", false},
                      TimeoutCase{"NoWholePart", ".5", false}, TimeoutCase{"NoFraction", "5.", false},
                      TimeoutCase{"TwoPoints", "1.5.5", false}, TimeoutCase{"Comma", "1,5", false},
                      TimeoutCase{"PlusSign", "+5", false}, TimeoutCase{"Hexadecimal", "0x10", false},
                      TimeoutCase{"Infinity", "inf", false}, TimeoutCase{"NotANumber", "nan", false},
                      TimeoutCase{"SpaceInFront", " 5", false}, TimeoutCase{"SpaceBehind", "5 ", false},
                      TimeoutCase{"Empty", "", false}, TimeoutCase{"ZeroWithAFraction", "0.000", false}),
    param_name);

// The parameterised cases run under the suite name Args/CommandLineTest, so plain tests can use
// CommandLineTest without clashing with its fixture.
TEST(CommandLineTest, DoubleDashEndsTheOptions) {
    // What follows is the module's name, however it looks.
    const HostRun run = run_powerhost({"--simulate", "--", "--help"});
    // Exit code 3 means that the module could not be loaded. It proves that --help got past the
    // option parser and was tried as a file.
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "powerhost: cannot load --help: no such file\n");
    EXPECT_EQ(run.out, "");
}

// Three runs in one folder, where a copy of the module is named "-". They check that the place of
// a "-" on the command line decides whether it means the file or a stream.
TEST(CommandLineTest, AfterDoubleDashADashIsTheModulesFileName) {
    const std::string folder = scratch_folder("dash_module");
    // Without further options copy_file throws when the target exists, so the folder must not
    // still hold a "-" from an earlier run.
    std::filesystem::copy_file(module_path(), folder + "/-");
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before powerhost reads it.
    std::ofstream(folder + "/boosts.script") << "boost 1\n";
    RunSetup setup;
    // The names "-" and "boosts.script" in the arguments are relative, so powerhost has to run in
    // this folder to find them.
    setup.folder = folder;

    setup.args = {"--simulate", "--", "-", "boosts.script"};
    HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"record HMI of -", "> boost 1  [boosts.script:1]"})) << run.out;

    // The second "-" is still standard input.
    setup.args = {"--simulate", "--", "-", "-"};
    // The setup is reused, so this input stays set for the third run too, although the script
    // there is a file again.
    setup.input = "boost 2\n";
    run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"record HMI of -", "> boost 2  [stdin:1]"})) << run.out;

    // The store trace knows it for the module's file, not for standard input.
    setup.args = {"--simulate", "--store-trace", "-", "--", "-", "boosts.script"};
    // After --store-trace the "-" must be compared with the module's file before anything is
    // opened for writing, because opening it would already empty the module.
    run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: --store-trace - is the module: the store trace would overwrite it\n");
    // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print both binaries when they
    // differ.
    EXPECT_TRUE(file_contents(folder + "/-") == file_contents(module_path())) << "the module was overwritten";
}

TEST(CommandLineTest, SimulateMayComeAfterTheProfile) {
    const HostRun run = run_powerhost({"--hotplug", "--busy", "fb_status", "--simulate", module_path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {simulated_device_line(-1, "1 missing, 1 busy")})) << run.out;
}

TEST(CommandLineTest, GnuFormsReachTheRun) {
    const HostRun run =
        run_powerhost({"--sim", "--mis", "fb_status", "-eboost 1", "-e", "boost 2", module_path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        run.out, {simulated_device_line(-1, "1 missing"), "> boost 1  [-e 1]", "> boost 2  [-e 2]"}))
        << run.out;
}

// An event given with --event is reported as [-e 1], so both spellings share one numbering. Its
// value keeps the space, since it is a single argument.
TEST(CommandLineTest, ValuesMayFollowAnEqualsSign) {
    const HostRun run = run_powerhost(
        {"--simulate", "--log-level=error", "--missing=fb_status", "--event=boost 1", module_path()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"log level: error", "> boost 1  [-e 1]"})) << run.out;
}

}  // namespace
