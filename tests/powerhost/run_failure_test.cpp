// What powerhost is handed and cannot use, and what it cannot deliver: each
// ends in one message and an exit code of its own, never in a hang, a silent
// exit 0 or a lost report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "tests/powerhost/support/powerhost_run.h"

using namespace powerhost_test;

namespace {

// One unusable input: setup holds the arguments without the simulate flag and the module, which
// the test puts in front, and error is the message without its "powerhost: " prefix and newline.
struct InputCase {
    const char* name;
    RunSetup setup;
    std::string error;
    // gtest prints a parameter through this operator; without it a failed case would be shown as
    // raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const InputCase& c) { return os << c.name; }
};

class UnreadableInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(UnreadableInputTest, ExitCode2NamingTheFileAndTheReason) {
    RunSetup setup = GetParam().setup;
    // Put at the front because the module has to come before the script: {"-"} becomes --simulate,
    // the module's path, "-". GetParam() is const, hence the copy.
    setup.args.insert(setup.args.begin(), {"--simulate", module_path()});
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    // The whole of standard error is compared, so a second message fails the test as surely as a
    // wrong one.
    EXPECT_EQ(run.err, "powerhost: " + GetParam().error + "\n");
    EXPECT_EQ(run.out, "");
}

// The argument "-" after the module names standard input as the script, so the state given in `in`
// is what the read of the script meets.
RunSetup script_from(Input in) {
    RunSetup setup;
    setup.args = {"-"};
    setup.in = in;
    return setup;
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInputTest,
                         ::testing::Values(InputCase{"StandardInputClosed", script_from(Input::closed),
                                                     "cannot read standard input: it is not open"},
                                           InputCase{"StandardInputADirectory", script_from(Input::directory),
                                                     "cannot read standard input: a directory"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Reading without end runs out of memory; the limit keeps that short.
#if defined(POWER_SANITIZED)
#define UNDER_A_MEMORY_LIMIT(name) DISABLED_##name  // sanitizers reserve more address space than any limit
#else
// The macro wraps the test's name because gtest skips names that start with DISABLED_ yet still
// compiles and counts them, so a sanitizer build reports the tests as disabled instead of dropping
// them silently.
#define UNDER_A_MEMORY_LIMIT(name) name
#endif

TEST(OutOfMemoryTest, UNDER_A_MEMORY_LIMIT(ScriptThatNeverEndsIsAnErrorNotACrash)) {
    // Profile and script are both tried, since each has a message of its own. /dev/zero yields
    // zero bytes for as long as it is read and never reports an end.
    for (const bool profile : {false, true}) {
        RunSetup setup;
        setup.args = profile ? std::vector<std::string>{"--simulate", "--profile", "/dev/zero", module_path()}
                             : std::vector<std::string>{"--simulate", module_path(), "/dev/zero"};
        setup.address_space = 512u << 20;
        const HostRun run = run_powerhost(setup);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        const std::string start = profile ? "powerhost: cannot read profile /dev/zero: out of memory after "
                                          : "powerhost: cannot read script /dev/zero: out of memory after ";
        // Only the start is compared: what follows "after" depends on how far the read got. A
        // message shorter than `start` is handled too, as substr from 0 just returns all of it.
        EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(OutOfMemoryTest, UNDER_A_MEMORY_LIMIT(ScriptOfTooManyEventsIsAnErrorNotACrash)) {
    // Read whole it fits; its events do not.
    std::string inits;
    // 16 << 20 is 16777216 lines of 5 bytes, so the file takes 80 MiB, well under the limit of 512
    // << 20. Spread over the events, that same limit leaves 32 bytes for each, with nothing to
    // spare for the text or the program itself.
    for (int i = 0; i < (16 << 20); ++i) {
        inits += "init\n";
    }
    RunSetup setup;
    setup.args = {"--simulate", module_path(), scratch_file("inits.script", inits)};
    setup.address_space = 512u << 20;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.err, "powerhost: out of memory\n");
    EXPECT_EQ(run.out, "");
}

// FIFOs and devices as modules are rows of load_failure_test.cpp.
TEST(ModuleFileTest, EscapeBytesInItsNameAreShownEscaped) {
    // The hex escape ends at the bracket, which is no hex digit, so the name holds one real escape
    // byte. The message must show it as the four characters \x1b, or printing the error would
    // clear the user's screen.
    const HostRun run = run_powerhost({"--simulate", "/nonexistent/\x1b[2J.so"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "powerhost: cannot load /nonexistent/\\x1b[2J.so: no such file\n");
}

// The report that cannot be written is an error, as with the standard tools.
struct OutputCase {
    const char* name;
    Output out;
    std::vector<std::string> args;
    std::string error;
    friend std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.name; }
};

class OutputFailureTest : public ::testing::TestWithParam<OutputCase> {};

// run.out is not looked at, since standard output leads nowhere it could be read back from. Exit
// code 1 keeps this apart from unusable input (2) and a module that does not load (3).
TEST_P(OutputFailureTest, ExitCode1AndOneMessage) {
    RunSetup setup;
    setup.args = GetParam().args;
    setup.out = GetParam().out;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "powerhost: cannot write standard output: " + GetParam().error + "\n");
}

const std::vector<std::string> kDemo = {"--simulate", POWER_MODULE_PATH, POWERHOST_DEMO_SCRIPT};

// The short report and the help text are rows of their own because a small output can sit in a
// buffer until the end: the error may then appear only at the last flush, whereas a long report
// can meet it earlier.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFailureTest,
    ::testing::Values(OutputCase{"FullDevice", Output::full_device, kDemo, "No space left on device"},
                      OutputCase{"FullDeviceShortReport",
                                 Output::full_device,
                                 {"--simulate", "--no-init", POWER_MODULE_PATH},
                                 "No space left on device"},
                      OutputCase{
                          "FullDeviceHelp", Output::full_device, {"--help"}, "No space left on device"},
                      OutputCase{"Closed", Output::closed, kDemo, "Bad file descriptor"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(OutputFailureTest, ClosedOutputRunsNoEvent) {
    // Nothing reaches the module: on a device its writes would go unseen.
    RunSetup setup;
    // The missing node gives init something to stumble on. Anything printed to standard error
    // about it would break the exact comparison below.
    setup.args = {"--simulate", "--profile", scratch_file("fb.profile", "fb_status missing\n"),
                  module_path()};
    setup.out = Output::closed;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "powerhost: cannot write standard output: Bad file descriptor\n");
}

TEST(TraceTest, NodePathFromTheModuleReachesTheTerminalEscaped) {
    // The failed open of the odd path leaves the exit code at 0: a node the module cannot open is
    // a result to report, not a failure of the run.
    const HostRun run = run_powerhost({"--simulate", fixture_path("odd_path"), "-e", "init"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"   1  open /sys/power/odd\\x1b[2Jnode O_WRONLY -> -1 ENOENT"}))
        << run.out;
    // The whole output is searched, as the expected line alone would not notice a raw byte printed
    // elsewhere.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "a raw escape byte";
}

TEST(TraceTest, NamesEveryOpenFlagAndOnlyTheDevicesPaths) {
    const HostRun run = run_powerhost({"--simulate", fixture_path("odd_path"), "-e", "init"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Lines must match in full, numbering and leading spaces included. The count of 3 is the
    // failed open as number 1 plus the open and close listed here, so a call on /sys/powerx would
    // also shift the numbers.
    EXPECT_TRUE(
        has_lines_in_order(run.out, {"trace: 3 file calls on /sys/power, in order",
                                     "   2  open /sys/power/wait_for_fb_status O_WRONLY|O_CLOEXEC -> fd",
                                     "   3  close /sys/power/wait_for_fb_status"}))
        << run.out;
    EXPECT_EQ(run.out.find("/sys/powerx"), std::string::npos) << run.out;
}

}  // namespace
