// SPDX-License-Identifier: Apache-2.0
// However the module's process ends (a crash at any stage, an exit of the
// module's own, a hang past --timeout, the dynamic loader giving up), powerhost
// survives it, says so in one line with an exit code of its own, and still
// prints what reached the device before it: the trace and the node table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <set>

#include "tests/powerhost/end_to_end/support/elf_patch.h"
#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/docs_table.h"
#include "tests/support/param_name.h"
#include "tools/powerhost/supervisor.h"

using namespace powerhost_test;

namespace {

struct EndCase {
    const char* name;
    std::function<std::string()> module;
    std::vector<std::string> args;  // after the module
    int exit_code;
    // Standard error, line by line; "@MODULE@" is the module's path, and
    // "..." stands for any text between the start and the end shown.
    std::vector<std::string> err;
    std::vector<std::string> out;  // in this order on standard output
    std::string doc;               // the row of docs/powerhost.md's table this case stands for
    bool error_closed = false;     // 2>&-
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

std::function<std::string()> fixture(const char* variant) {
    return [variant] { return fixture_path(variant); };
}

bool line_matches(const std::string& line, std::string expected, const std::string& module) {
    if (const auto at = expected.find("@MODULE@"); at != std::string::npos) {
        expected.replace(at, 8, module);
    }
    if (const auto gap = expected.find("..."); gap != std::string::npos) {
        const std::string start = expected.substr(0, gap);
        const std::string end = expected.substr(gap + 3);
        return line.size() >= start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    }
    return line == expected;
}

class ModuleEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ModuleEndTest, OneLineItsExitCodeAndWhatReachedTheDevice) {
    const EndCase& c = GetParam();
    const std::string module = c.module();
    RunSetup setup;
    setup.args = {"--simulate", module};
    setup.args.insert(setup.args.end(), c.args.begin(), c.args.end());
    setup.error_closed = c.error_closed;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err << "(a hang shows as " << kHung << ")";
    const std::vector<std::string> lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), c.err.size()) << run.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(line_matches(lines[i], "powerhost: " + c.err[i], module))
            << lines[i] << "\nexpected " << c.err[i];
    }
    EXPECT_TRUE(has_lines_in_order(unpadded(run.out), c.out)) << run.out;
}

const char kImplicitInit[] = "init  [before the events: none of them is an init]";

// A crash in an event: the trace up to and including the event, and the node table.
EndCase signal_case(const char* name, int signal, const char* text) {
    return {name,
            fixture("misbehaving"),
            {"-e", "hint 5 " + std::to_string(signal)},
            5,
            {"the module crashed in hint low_power " + std::to_string(signal) + "  [-e 1]: " + text},
            {"> hint low_power " + std::to_string(signal) + "  [-e 1]",
             "trace: 1 file calls on /sys/power, in order", std::string("  > ") + kImplicitInit,
             "   1  open /sys/power/wait_for_fb_status O_WRONLY -> fd", kNodesHeader},
            "the module crashed in EVENT: SIGNAL"};
}

const EndCase kEndCases[] = {
    signal_case("Sigsegv", SIGSEGV, "SIGSEGV (invalid memory access)"),
    signal_case("Sigbus", SIGBUS, "SIGBUS (bus error)"),
    signal_case("Sigill", SIGILL, "SIGILL (illegal instruction)"),
    signal_case("Sigfpe", SIGFPE, "SIGFPE (arithmetic exception)"),
    signal_case("Sigabrt", SIGABRT, "SIGABRT (aborted)"),
    signal_case("Sigtrap", SIGTRAP, "SIGTRAP (trap)"),
    signal_case("Sigsys", SIGSYS, "SIGSYS (bad system call)"),
    // Those that powerhost's own process catches, the module's dies of as any process would.
    signal_case("Sigterm", SIGTERM, "SIGTERM (terminated)"),
    signal_case("Sigint", SIGINT, "SIGINT (interrupted)"),
    signal_case("Sighup", SIGHUP, "SIGHUP (Hangup)"),
    EndCase{"NullPointerWriteInInit",
            fixture("crash_init"),
            {"-e", "interactive on"},
            5,
            {std::string("the module crashed in ") + kImplicitInit + ": SIGSEGV (invalid memory access)"},
            {"  touch_boost         exported", "events", std::string("> ") + kImplicitInit,
             "trace: 0 file calls on /sys/power, in order", kNodesHeader},
            "the module crashed in EVENT: SIGNAL"},
    EndCase{"AbortAfterAnEarlierEvent",
            fixture("abort_hint"),
            {"-e", "hint vsync", "-e", "hint 5", "-e", "boost 1"},
            5,
            {"the module crashed in hint low_power  [-e 2]: SIGABRT (aborted)"},
            {"> hint vsync  [-e 1]", "> hint low_power  [-e 2]", kNodesHeader},
            "the module crashed in EVENT: SIGNAL"},
    EndCase{"RunawayRecursion",
            fixture("misbehaving"),
            {"-e", "hint 6"},
            5,
            {"the module crashed in hint sustained_performance  [-e 1]: SIGSEGV (invalid memory access)"},
            {"trace: 1 file calls on /sys/power, in order", kNodesHeader},
            "the module crashed in EVENT: SIGNAL"},
    EndCase{"WriteThatReachedTheDeviceBeforeTheCrash",
            fixture("misbehaving"),
            {"-e", "hint 9"},
            5,
            {"the module crashed in hint disable_touch  [-e 1]: SIGSEGV (invalid memory access)"},
            {"trace: 2 file calls on /sys/power, in order", "  > hint disable_touch  [-e 1]",
             "   2  write /sys/power/wait_for_fb_status \"1\" 1 -> 1", kNodesHeader,
             "/sys/power/wait_for_fb_status present 1 \"1\""},
            "the module crashed in EVENT: SIGNAL"},
    // Standard error closed: the device's first node must not get handle 2,
    // and a crash inside the simulated write must not hang on its lock.
    EndCase{"CrashInsideTheSimulatedWriteWithStandardErrorClosed",
            fixture("misbehaving"),
            {"-e", "hint 7"},
            5,
            {},
            {"> hint vr_mode  [-e 1]", "trace: 1 file calls on /sys/power, in order", kNodesHeader},
            "the module crashed in EVENT: SIGNAL",
            true},
    EndCase{"IndirectFunctionResolvedAtLoad",
            fixture("ifunc_at_load"),
            {},
            5,
            {"the module crashed while it was loaded: SIGSEGV (invalid memory access)"},
            {"trace: 0 file calls on /sys/power, in order", kNodesHeader},
            "the module crashed while it was loaded: SIGNAL"},
    EndCase{"IndirectFunctionResolvedAtLookup",
            fixture("ifunc_at_lookup"),
            {},
            5,
            {"the module crashed while its symbols were looked up: SIGSEGV (invalid memory access)"},
            {kNodesHeader},
            "the module crashed while its symbols were looked up: SIGNAL"},
    EndCase{"CorruptSymbolTable",
            [] { return with_broken_record_bucket(fixture_path("misbehaving"), "broken_bucket.so"); },
            {},
            5,
            {"the module crashed while its symbols were looked up: SIGSEGV (invalid memory access)"},
            {kNodesHeader},
            "the module crashed while its symbols were looked up: SIGNAL"},
    EndCase{"WildIdPointer",
            fixture("wild_id"),
            {},
            5,
            {"the module crashed while its record was checked: SIGSEGV (invalid memory access)"},
            {kNodesHeader},
            "the module crashed while its record was checked: SIGNAL"},
    EndCase{"WildMethodsPointer",
            fixture("wild_methods"),
            {"-e", "boost 1"},
            5,
            {"the module crashed while its record was printed: SIGSEGV (invalid memory access)"},
            {"  id                  \"power\"", "  author              \"powerhost tests\"", kNodesHeader},
            "the module crashed while its record was printed: SIGNAL"},
    EndCase{
        "DestructorAfterARefusedRecord",
        fixture("refused_crash_at_unload"),
        {},
        5,
        {"cannot load @MODULE@: wrong id \"lights\", expected \"power\"; then the module crashed while it "
         "was unloaded: SIGSEGV (invalid memory access)"},
        {kNodesHeader},
        "cannot load MODULE: REASON; then the module crashed while it was unloaded: SIGNAL"},
    EndCase{"DestructorAtExit",
            fixture("crash_at_unload"),
            {"-e", "boost 1"},
            5,
            {"the module crashed at exit: SIGSEGV (invalid memory access)"},
            {"> boost 1  [-e 1]", "trace: 1 file calls on /sys/power, in order", kNodesHeader},
            "the module crashed at exit: SIGNAL"},
    EndCase{"ExitInInit",
            fixture("exit_init"),
            {"-e", "boost 1"},
            6,
            {std::string("the module ended the process in ") + kImplicitInit + ": exit status 0"},
            {"trace: 1 file calls on /sys/power, in order", kNodesHeader},
            "the module ended the process in EVENT: exit status N"},
    EndCase{"ExitStatusOfItsOwn",
            fixture("misbehaving"),
            {"-e", "hint 8 3", "-e", "boost 1"},
            6,
            {"the module ended the process in hint launch 3  [-e 1]: exit status 3"},
            {"> hint launch 3  [-e 1]", kNodesHeader},
            "the module ended the process in EVENT: exit status N"},
    EndCase{"HangInInit",
            fixture("hang_init"),
            {"--timeout", "0.25", "-e", "boost 1"},
            7,
            {std::string("the module hung in ") + kImplicitInit + ": no return after 0.25 s (--timeout)"},
            {"trace: 1 file calls on /sys/power, in order",
             "   1  open /sys/power/wait_for_fb_status O_WRONLY -> fd", kNodesHeader},
            "the module hung in EVENT: no return after N s (--timeout)"},
    EndCase{"HangWhileLoaded",
            fixture("hang_while_loaded"),
            {"--timeout", "0.2"},
            7,
            {"the module hung while it was loaded: no return after 0.2 s (--timeout)"},
            {kNodesHeader},
            "the module hung while it was loaded: no return after N s (--timeout)"},
    // Still a limit, at whatever stage the run is when it is first looked at.
    EndCase{"HangUnderALimitBelowANanosecond",
            fixture("hang_init"),
            {"--timeout", "0.0000000001"},
            7,
            {"the module hung ...: no return after 0.0000000001 s (--timeout)"},
            {kNodesHeader},
            "the module hung while it was loaded: no return after N s (--timeout)"},
    EndCase{"DynamicLoaderAssertion",
            [] { return with_version_need_on_no_file(fixture_path("misbehaving"), "version_need.so"); },
            {},
            3,
            {"cannot load @MODULE@: the process ended while the module was loaded (exit status 127): "
             // Whole, to its closing quote: longer than a quoted line, within 400.
             "\"Inconsistency detected by ld.so: ...Assertion `needed != NULL' failed!\""},
            {},
            "cannot load MODULE: the process ended while the module was loaded (exit status N): \"TEXT\""},
    EndCase{"ConstructorThatExits",
            fixture("exit_while_loaded"),
            {},
            3,
            {"cannot load @MODULE@: the process ended while the module was loaded (exit status 7)"},
            {},
            "cannot load MODULE: the process ended while the module was loaded (exit status N): \"TEXT\""},
};

INSTANTIATE_TEST_SUITE_P(Ends, ModuleEndTest, ::testing::ValuesIn(kEndCases), param_name);

TEST(ModuleEndTest, ARefusedModulesWritesAreShownUnderTheStageThatMadeThem) {
    // Its constructor writes a node, and its destructor as it is unloaded:
    // both reached the device, so both are in the report.
    const HostRun run = run_powerhost({"--simulate", fixture_path("refused_writes")});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "powerhost: cannot load " + fixture_path("refused_writes") +
                           ": wrong id \"lights\", expected \"power\"\n");
    EXPECT_TRUE(has_lines_in_order(
        unpadded(run.out), {"trace: 6 file calls on /sys/power, in order", "  > loading",
                            "   2  write /sys/power/loadsteer/launch_event \"7\" 1 -> 1", "  > unloading",
                            "   5  write /sys/power/loadsteer/launch_event \"9\" 1 -> 1", kNodesHeader,
                            "/sys/power/loadsteer/launch_event present 2 \"9\""}))
        << run.out;
    // A refused module that touched nothing leaves the output empty.
    EXPECT_EQ(run_powerhost({"--simulate", fixture_path("wrong_id")}).out, "");
}

TEST(ModuleEndTest, UNDER_A_MEMORY_LIMIT(OutOfMemoryInTheModulesProcess)) {
    // A log line as long as the process's memory may be: the simulated
    // device formats it, in time that grows with its length.
    RunSetup setup;
    setup.address_space = 128u << 20;
    const std::string event = "hint 10 " + std::to_string(setup.address_space);
    setup.args = {"--simulate", fixture_path("misbehaving"), "-e", event};
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "powerhost: out of memory in " + event + "  [-e 1]\n");
    // What reached the device before it is still shown.
    EXPECT_TRUE(has_lines_in_order(run.out,
                                   {"trace: 1 file calls on /sys/power, in order",
                                    "   1  open /sys/power/wait_for_fb_status O_WRONLY -> fd", kNodesHeader}))
        << run.out;
}

TEST(ModuleEndTest, NoTimeoutWhenTheModuleReturnsInTime) {
    RunSetup quick;
    quick.args = {"--simulate", "--timeout", "30", module_path(), "-e", "boost 1"};
    // A call that takes a while, well within its limit, is not stopped.
    RunSetup slow;
    slow.args = {"--simulate", "--timeout", "5", fixture_path("misbehaving"), "-e", "hint 13"};
    // Each stage has a limit of its own: five such calls outlast one together.
    RunSetup several;
    several.args = {"--simulate", "--timeout", "0.5", fixture_path("misbehaving")};
    for (int i = 0; i < 5; ++i) {
        several.args.insert(several.args.end(), {"-e", "hint 13"});
    }
    // Side by side.
    LiveRun runs[] = {LiveRun(quick), LiveRun(slow), LiveRun(several)};
    for (LiveRun& live : runs) {
        const HostRun run = live.finish();
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
}

TEST(ModuleEndTest, TheModulesProcessHoldsNoDescriptorOfPowerhosts) {
    // Only the node its init opened: not the store trace, not /dev/null, not a pipe.
    const HostRun run = run_powerhost({"--simulate", "--store-trace", scratch_file("held.txt", ""),
                                       fixture_path("misbehaving"), "-e", "init", "-e", "hint 11"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"open descriptors: 3"})) << run.out;
}

TEST(ModuleEndTest, TheModulesProcessEndsWithAKilledPowerhost) {
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hang_init")};
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for("> init", false, 10000)) << live.out();
    // The module's process, and its sandbox's first one where it has a sandbox.
    const std::vector<pid_t> children = live.children();
    ASSERT_FALSE(children.empty());
    live.kill_now();
    // Gone, or a zombie waiting for a parent that will never ask.
    for (const pid_t child : children) {
        EXPECT_TRUE(ends_within(child, 5000)) << "the module's process outlived powerhost";
    }
}

TEST(ModuleEndTest, WhatTheModuleWritesWhileLoadedIsPassedOnOnceLoaded) {
    // Held back while it loads (the loader's last words would be quoted),
    // passed on as soon as it is loaded: here long before the run ends.
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("says_hi_then_hangs")};
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for("> init", false, 10000)) << live.out();
    EXPECT_TRUE(live.wait_for("the constructor says hi\n", true, 10000)) << live.err();
}

TEST(ModuleEndTest, WhatTheModuleWroteWhileLoadedIsPassedOnWhenItCrashesThere) {
    // Held back while it loads, and not quoted, as the loader's last words
    // would be: passed on ahead of the line.
    const HostRun run = run_powerhost({"--simulate", fixture_path("says_hi_then_crashes")});
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.err,
              "the constructor says hi\n"
              "powerhost: the module crashed while it was loaded: SIGSEGV (invalid memory access)\n");
}

TEST(ModuleEndTest, TheLoadersLastWordsAreQuotedUpToWhatIsHeldBackAndPassedOnPastIt) {
    // Every byte up to the limit is held back for the message; one more, and
    // the text is the module's own, passed on as it came.
    const std::size_t limit = powerhost::kLoadErrorsHeldBack;
    const std::string ended = "powerhost: cannot load " + fixture_path("loader_words") +
                              ": the process ended while the module was loaded (exit status 127)";
    for (const std::size_t bytes : {limit, limit + 1}) {
        RunSetup setup;
        setup.args = {"--simulate", fixture_path("loader_words")};
        setup.environment = {"POWERHOST_TEST_LOADER_WORDS=" + std::to_string(bytes)};
        const HostRun run = run_powerhost(setup);
        EXPECT_EQ(run.exit_code, 3) << bytes;
        const std::string err = bytes <= limit ? ended + ": \"" + std::string(400, 'x') + "...\" (" +
                                                     std::to_string(bytes) + " bytes)\n"
                                               : std::string(bytes, 'x') + ended + "\n";
        EXPECT_TRUE(run.err == err) << bytes << ": " << run.err.substr(0, 200) << " ... "
                                    << run.err.substr(run.err.size() > 200 ? run.err.size() - 200 : 0);
    }
}

// Whether a process that a signal ends dumps a core in this folder: the
// machine may pipe cores elsewhere, or make none.
bool dumps_core_in(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit core{rlim_t{1} << 30, rlim_t{1} << 30};
        if (chdir(folder.c_str()) == 0 && setrlimit(RLIMIT_CORE, &core) == 0) {
            execl("/bin/sh", "sh", "-c", "kill -SEGV $$", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WCOREDUMP(status);
}

TEST(ModuleEndTest, ACrashThatDumpedACoreSaysSo) {
#if defined(POWER_SANITIZED)
    GTEST_SKIP() << "a sanitizer turns core dumps off in the processes it runs";
#endif
    const std::string folder = scratch_folder("cores");
    if (!dumps_core_in(folder)) {
        GTEST_SKIP() << "no core is dumped here (see /proc/sys/kernel/core_pattern)";
    }
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("misbehaving"), "-e", "hint 5 11"};
    setup.core_size = std::size_t{1} << 30;
    setup.folder = folder;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(
        run.err,
        "powerhost: the module crashed in hint low_power 11  [-e 1]: SIGSEGV (invalid memory access), core "
        "dumped\n");
}

// The table of endings in docs/powerhost.md and the cases above name the same
// messages: a row without a case, or a case without a row, fails.
TEST(ModuleEndTest, EveryRowOfTheDocumentedTableHasACase) {
    const docs::Table table = docs::table("docs/powerhost.md", "## How a run ends");
    ASSERT_EQ(table.header, (docs::Row{"exit code", "message", "when"}));
    std::set<std::string> rows;
    for (const docs::Row& row : table.rows) {
        rows.insert(docs::without_backticks(row[1]));
    }
    ASSERT_GT(rows.size(), 5u);
    std::set<std::string> covered = {"out of memory"};  // powerhost's own: run_failure_test.cpp
    covered.insert("out of memory in EVENT");           // the module's process: above
    // hostile_module_test.cpp: signals, and the module writing into the report stream.
    covered.insert("ended by SIGINT (interrupted) in EVENT");
    covered.insert("the module's process broke the report stream in EVENT: WHAT");
    covered.insert("the module's processes could not all be ended: some still ran after R rounds in S s");
    for (const EndCase& c : kEndCases) {
        covered.insert(c.doc);
    }
    for (const std::string& row : rows) {
        EXPECT_EQ(covered.count(row), 1u) << "no case for the row: " << row;
    }
    for (const std::string& message : covered) {
        EXPECT_EQ(rows.count(message), 1u) << "no row for the case: " << message;
    }
}

}  // namespace
