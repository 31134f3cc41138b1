// SPDX-License-Identifier: Apache-2.0
// The module's process in its sandbox: a module that reaches for the process
// that drives it (signals it, stops it, traces it, writes into its code or
// its output, truncates the memory they share, outlives it) finds nothing to
// reach, and powerhost reports the run as ever. What the module's process is
// there: powerhost's user, with nothing more. And where the machine allows
// no sandbox, the run goes on without one and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>
#include <thread>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// The line the module told of a try ("ptrace: EPERM"); empty when it told none.
std::string told(const std::string& out, const std::string& what) {
    const std::vector<std::string> lines = lines_of(out);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&what](const std::string& l) { return l.rfind(what + ": ", 0) == 0; });
    return line != lines.end() ? *line : std::string();
}

// powerhost's own pid and a signal, as hint 61 takes them: the signal in
// the last two digits.
std::string kill_event(int signal) {
    return "hint 61 " + std::string(kPowerhostPid) + (signal < 10 ? "0" : "") + std::to_string(signal);
}

struct ReachCase {
    const char* name;
    std::string event;
    std::vector<std::string> options;
    int exit_code;
    std::vector<std::string> tries;  // what the module tried: each told, and refused
    friend std::ostream& operator<<(std::ostream& os, const ReachCase& c) { return os << c.name; }
};

class ReachTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ReachTest, PowerhostsProcessIsOutOfTheModulesReach) {
    SKIP_WITHOUT_SANDBOX();
    const ReachCase& c = GetParam();
    const HostRun run = run_hostile({c.event, "interactive on"}, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err << "(a hang shows as " << kHung << ")";
    for (const std::string& what : c.tries) {
        const std::string line = told(run.out, what);
        EXPECT_NE(line, "") << "the module told nothing of " << what << "\n" << run.out;
        EXPECT_NE(line, what + ": done") << "the module reached powerhost";
    }
    EXPECT_EQ(run.out.find("forged line"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("forged line"), std::string::npos) << run.err;
    if (c.exit_code == 0) {
        // The run went on to its end, reported as ever.
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(has_lines_in_order(run.out, {"> interactive on  [-e 2]", kNodesHeader})) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReachTest,
    ::testing::Values(
        // Told powerhost's pid, the module finds no such process.
        ReachCase{"AFaultSignal", kill_event(SIGSEGV), {}, 0, {"kill"}},
        ReachCase{"AnAbort", kill_event(SIGABRT), {}, 0, {"kill"}},
        ReachCase{"ABusError", kill_event(SIGBUS), {}, 0, {"kill"}},
        ReachCase{"SIGKILL", kill_event(SIGKILL), {}, 0, {"kill"}},
        // A stopped powerhost would keep no time: the run ends within it.
        ReachCase{"SIGSTOP", kill_event(SIGSTOP), {"--timeout", "3"}, 0, {"kill"}},
        ReachCase{"SIGTSTP", kill_event(SIGTSTP), {"--timeout", "3"}, 0, {"kill"}},
        // Seized and held in a stop, powerhost could tell no hang: the module
        // hangs after the try, and is told as hung.
        ReachCase{"PtraceSeize",
                  "hint 62 " + std::string(kPowerhostPid),
                  {"--timeout", kHangTimeout},
                  7,
                  {"ptrace"}},
        ReachCase{"Int3OverItsCode", "hint 63 " + std::string(kPowerhostPid), {}, 0, {"write its code"}},
        ReachCase{"LinesIntoItsOutput",
                  "hint 64 " + std::string(kPowerhostPid),
                  {},
                  0,
                  {"open its standard output", "open its standard error"}}),
    param_name);

TEST(ReachTest, TheParentItSeesIsNone) {
    // getppid() is 0 in a pid namespace whose parent is outside it: a signal
    // to "the parent" is one to the module's own group, and told as its own end.
    SKIP_WITHOUT_SANDBOX();
    for (const auto& [signal, words] :
         {std::pair{SIGSEGV, "SIGSEGV (invalid memory access)"}, std::pair{SIGABRT, "SIGABRT (aborted)"},
          std::pair{SIGBUS, "SIGBUS (bus error)"}}) {
        const std::string event = "hint 41 " + std::to_string(signal);
        const HostRun run = run_hostile({event});
        EXPECT_EQ(run.exit_code, 5) << run.err;
        EXPECT_EQ(run.err, "powerhost: the module crashed in " + event + "  [-e 1]: " + words + "\n");
    }
    // And its /proc shows the sandbox's processes alone: its first, and itself.
    const HostRun run = run_hostile({"hint 69"});
    EXPECT_TRUE(has_lines_in_order(run.out, {"parent 0", "/proc: 1 2"})) << run.out;
}

TEST(ReachTest, TheReportStreamsMemoryKeepsItsSize) {
    // Cut to nothing through /proc/self/map_files, it would end powerhost's
    // reader with SIGBUS. Without the sandbox, whose lack of capabilities
    // keeps the file closed to the module: the seal is what holds.
    const HostRun run = run_hostile({"hint 60", "interactive on"}, {"--sandbox=never"});
    // (Said in the report: nothing at all when powerhost died of it.)
    const std::string opened = told(run.out, "open the stream's file");
    if (!opened.empty() && opened != "open the stream's file: done") {
        GTEST_SKIP() << "the module cannot open /proc/self/map_files here (root's only): " << opened;
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(told(run.out, "ftruncate"), "ftruncate: EPERM") << run.out;
    EXPECT_TRUE(has_lines_in_order(run.out, {"> interactive on  [-e 2]"}))
        << "the stream was read on" << run.out;
    EXPECT_NE(run.out.find("after the truncation"), std::string::npos) << run.out;
}

TEST(ReachTest, WithoutASandboxAnotherUsersModuleCannotPtraceOrWritePowerhost) {
    // powerhost's process is not dumpable: a process of its user without
    // capabilities may not trace it, nor open its memory.
    const std::string pid = kPowerhostPid;
    const HostRun code = run_hostile({"hint 63 " + pid}, {"--sandbox=never"}, true);
    EXPECT_EQ(code.exit_code, 0) << code.err;
    EXPECT_EQ(told(code.out, "write its code"), "write its code: EACCES") << code.out;
    const HostRun ptraced =
        run_hostile({"hint 62 " + pid}, {"--sandbox=never", "--timeout", kHangTimeout}, true);
    EXPECT_EQ(ptraced.exit_code, 7) << ptraced.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(told(ptraced.out, "ptrace"), "ptrace: EPERM") << ptraced.out;
}

TEST(ReachTest, NothingTheModuleStartedOutlivesAKilledPowerhost) {
    // One in a session of its own, and the module's process without its
    // parent-death signal: powerhost's SIGKILL ends the sandbox's first
    // process, and with it every process of its namespace.
    SKIP_WITHOUT_SANDBOX();
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hostile"), "-e", "hint 65"};
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for("left behind", false, 10000)) << live.out();
    const std::vector<LeftBehind> left = left_behind_in(live.out());
    ASSERT_EQ(left.size(), 1u) << live.out();
    live.kill_now();
    for (int waited_ms = 0; still_running(left[0]) && waited_ms < 5000; waited_ms += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(still_running(left[0]))
        << "process " << left[0].pid << " of " << left[0].pid_namespace << " outlived powerhost";
}

// "Uid:\t0\t0\t0\t0": its real, effective, saved and file-system id.
std::string ids_line(std::string line, const std::string& id) {
    for (int i = 0; i < 4; ++i) {
        line += '\t';
        line += id;
    }
    return line;
}

TEST(SandboxTest, TheModuleRunsAsPowerhostsUserWithNothingMore) {
    // Its ids are powerhost's, so that on a device it writes the nodes as the
    // user powerhost runs as (root, or another: nobody here when the test is
    // root); no capability, none to gain, and the filter.
    SKIP_WITHOUT_SANDBOX();
    for (const bool unprivileged : {false, true}) {
        const HostRun run = run_hostile({"hint 69"}, {}, unprivileged);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const bool nobody = unprivileged && getuid() == 0;
        const std::string uid = nobody ? "65534" : std::to_string(getuid());
        const std::string gid = nobody ? "65534" : std::to_string(getgid());
        EXPECT_TRUE(has_lines_in_order(
            run.out, {ids_line("Uid:", uid), ids_line("Gid:", gid), "CapEff:\t0000000000000000",
                      "CapBnd:\t0000000000000000", "NoNewPrivs:\t1", "Seccomp:\t2"}))
            << run.out;
        EXPECT_EQ(run.out.find("sandbox: none"), std::string::npos) << run.out;
    }
}

struct RefusedCall {
    const char* name;
    int call;  // hint 68's number for it
    const char* what;
    friend std::ostream& operator<<(std::ostream& os, const RefusedCall& c) { return os << c.name; }
};

class RefusedCallTest : public ::testing::TestWithParam<RefusedCall> {};

TEST_P(RefusedCallTest, TheFilterRefusesIt) {
    // Each made on the module's own process, terminal or keys, where nothing
    // but the filter refuses it.
    SKIP_WITHOUT_SANDBOX();
    const RefusedCall& c = GetParam();
#if defined(POWER_SANITIZED)
    if (c.call == 0) {
        GTEST_SKIP() << "LeakSanitizer needs ptrace: a sanitizer's build leaves it to the pid namespace";
    }
#endif
    const HostRun run = run_hostile({"hint 68 " + std::to_string(c.call)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(told(run.out, c.what), std::string(c.what) + ": EPERM") << run.out;
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedCallTest,
                         ::testing::Values(RefusedCall{"Ptrace", 0, "ptrace"},
                                           RefusedCall{"ProcessVmReadv", 1, "process_vm_readv"},
                                           RefusedCall{"ProcessVmWritev", 2, "process_vm_writev"},
                                           RefusedCall{"Tiocsti", 3, "ioctl TIOCSTI"},
                                           RefusedCall{"Tioclinux", 4, "ioctl TIOCLINUX"},
                                           RefusedCall{"AddKey", 5, "add_key"},
                                           RefusedCall{"RequestKey", 6, "request_key"},
                                           RefusedCall{"Keyctl", 7, "keyctl"}),
                         param_name);

TEST(NoSandboxTest, TheRunGoesOnWithoutOneAndSaysWhy) {
    // Where user namespaces are refused: made so here, or so on this machine.
    RunSetup setup;
    setup.args = {"--simulate", "--fixed-stamps", module_path(), demo_script_path()};
    setup.no_user_namespaces = true;
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The demo's report, and one line more after the device's.
    const std::vector<std::string> lines = lines_of(run.out);
    const auto device = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.rfind("device: ", 0) == 0; });
    ASSERT_NE(device, lines.end()) << run.out;
    ASSERT_NE(device + 1, lines.end()) << run.out;
    EXPECT_EQ(device[1].rfind("sandbox: none (the machine refused ", 0), 0u) << run.out;
    std::string without = run.out;
    without.erase(without.find(device[1]), device[1].size() + 1);
    EXPECT_EQ(with_placeholders(without, demo_script_path()),
              file_contents(source_dir() + "/tests/powerhost/end_to_end/demo.expected"));
    // Asked for, it is no run at all.
    setup.args.insert(setup.args.begin(), "--sandbox=always");
    const HostRun always = run_powerhost(setup);
    EXPECT_EQ(always.exit_code, 2);
    EXPECT_EQ(
        always.err.rfind("powerhost: cannot sandbox the module's process (--sandbox=always): the machine "
                         "refused ",
                         0),
        0u)
        << always.err;
    EXPECT_EQ(always.out, "");
}

TEST(NoSandboxTest, SaysItWasAskedFor) {
    const HostRun run = run_hostile({"interactive on"}, {"--sandbox=never"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"sandbox: none (--sandbox=never)", "log level: info"}))
        << run.out;
}

TEST(NoSandboxTest, ARunThatFailsAtLoadSaysSoToo) {
    // powerhost's process tells it, not the module's, which never gets to
    // the device's line: the report is that line alone, and the ending is
    // the sandboxed run's. A dependency missing, a record refused, a
    // process that ends while the module is loaded; where the machine
    // refuses namespaces, and where --sandbox=never asks for none.
    for (const char* fixture : {"missing_dependency", "wrong_id", "exit_while_loaded"}) {
        RunSetup sandboxed;
        sandboxed.args = {"--simulate", fixture_path(fixture)};
        const HostRun in_sandbox = run_powerhost(sandboxed);
        for (const bool refused : {true, false}) {
            RunSetup setup = sandboxed;
            setup.no_user_namespaces = refused;
            if (!refused) {
                setup.args.insert(setup.args.begin(), "--sandbox=never");
            }
            const HostRun run = run_powerhost(setup);
            EXPECT_EQ(run.exit_code, in_sandbox.exit_code) << fixture << ": " << run.err;
            EXPECT_EQ(run.err, in_sandbox.err) << fixture;
            const std::vector<std::string> lines = lines_of(run.out);
            ASSERT_EQ(lines.size(), 1u) << fixture << ":\n" << run.out;
            if (refused) {
                EXPECT_EQ(lines[0].rfind("sandbox: none (the machine refused ", 0), 0u)
                    << fixture << ": " << lines[0];
            } else {
                EXPECT_EQ(lines[0], "sandbox: none (--sandbox=never)") << fixture;
            }
        }
    }
}

TEST(NoSandboxTest, EveryEndingHasTheSameExitCodeAndMessage) {
    // With a sandbox, without one, and where the machine refuses one.
    struct EndingCase {
        std::string module;
        std::vector<std::string> events;
    };
    for (const EndingCase& c : {EndingCase{module_path(), {"boost 3"}},
                                {fixture_path("abort_hint"), {"hint interaction"}},
                                {fixture_path("exit_init"), {}},
                                {fixture_path("hang_init"), {}},
                                {fixture_path("missing_dependency"), {}},
                                {fixture_path("hostile"), {"hint 48 3"}}}) {
        // The three side by side: a hang waits its --timeout out once.
        std::vector<std::unique_ptr<LiveRun>> runs;
        for (const int how : {0, 1, 2}) {
            RunSetup setup;
            setup.args = {"--simulate", "--timeout", kHangTimeout, c.module};
            if (how == 1) {
                setup.args.insert(setup.args.begin(), "--sandbox=never");
            }
            for (const std::string& event : c.events) {
                setup.args.push_back("-e");
                setup.args.push_back(event);
            }
            setup.no_user_namespaces = how == 2;
            runs.push_back(std::make_unique<LiveRun>(setup));
        }
        std::vector<int> codes;
        std::vector<std::string> messages;
        for (const std::unique_ptr<LiveRun>& live : runs) {
            const HostRun run = live->finish();
            codes.push_back(run.exit_code);
            messages.push_back(run.err);
        }
        EXPECT_EQ(codes[1], codes[0]) << c.module;
        EXPECT_EQ(codes[2], codes[0]) << c.module;
        EXPECT_EQ(messages[1], messages[0]) << c.module;
        EXPECT_EQ(messages[2], messages[0]) << c.module;
    }
}

}  // namespace
