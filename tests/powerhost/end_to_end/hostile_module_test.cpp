// SPDX-License-Identifier: Apache-2.0
// A module whose process turns on powerhost: it stops itself, signals
// powerhost, leaves processes behind, leaves its process group, takes over
// its own descriptors, floods the doorbell, logs control bytes, opens a path
// of a megabyte. And what job control does to a run.
// powerhost's process outlasts it all: one message, a documented exit code,
// the report whole and bounded, and nothing the module started left running.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <tuple>

#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/param_name.h"
#include "tools/powerhost/process_tree.h"

using namespace powerhost_test;

namespace {

// The numbers on the module's "left behind N" lines.
std::vector<pid_t> left_behind(const std::string& out) {
    std::vector<pid_t> pids;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("left behind ", 0) == 0) {
            pids.push_back(static_cast<pid_t>(std::stol(line.substr(12))));
        }
    }
    return pids;
}

struct StreamCase {
    const char* name;
    const char* event;  // a hint 48: what the module writes into the report stream
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    std::vector<std::string> out;  // in this order on standard output
    friend std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }
};

const char kBroke[] = "powerhost: the module's process broke the report stream in ";

class ReportStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReportStreamTest, WhatTheModuleWritesIntoItEndsTheRunAsTold) {
    const StreamCase& c = GetParam();
    const HostRun run = run_hostile({"interactive on", c.event}, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, c.err);
    // What was decoded before is kept: the events, the trace, the node table.
    EXPECT_TRUE(has_lines_in_order(run.out, c.out)) << run.out;
    // And nothing after the break, though it came in the same take (hint 48 10).
    EXPECT_EQ(run.out.find("after the break"), std::string::npos) << run.out;
}

std::vector<std::string> kept(const std::string& event) {
    return {"> interactive on  [-e 1]", "> " + event + "  [-e 2]",
            "trace: 0 file calls on /sys/power, in order", kNodesHeader};
}

INSTANTIATE_TEST_SUITE_P(
    Scribbles, ReportStreamTest,
    ::testing::Values(
        StreamCase{"AnEmptyFrame",
                   "hint 48",
                   {},
                   8,
                   kBroke + std::string("hint 48  [-e 2]: a frame of 0 bytes\n"),
                   kept("hint 48")},
        StreamCase{
            "ACountBeyondTheRing",
            "hint 48 1",
            {},
            8,
            kBroke + std::string("hint 48 1  [-e 2]: its counts of what it wrote stand behind what was "
                                 "read, or beyond what the stream holds\n"),
            kept("hint 48 1")},
        StreamCase{
            "ACountBehindTheReader",
            "hint 48 2",
            {},
            8,
            kBroke + std::string("hint 48 2  [-e 2]: its counts of what it wrote stand behind what was "
                                 "read, or beyond what the stream holds\n"),
            kept("hint 48 2")},
        StreamCase{
            "AnEventTheScriptHasNot",
            "hint 48 3",
            {},
            8,
            kBroke + std::string("hint 48 3  [-e 2]: a stage for event 1000, which the script has not\n"),
            kept("hint 48 3")},
        StreamCase{"AStageTheRunHasLeftBehind",
                   "hint 48 6",
                   {},
                   8,
                   kBroke + std::string("hint 48 6  [-e 2]: a stage out of the run's order\n"),
                   kept("hint 48 6")},
        // Taken again, it would start the stage's clock anew, as often as it is sent.
        StreamCase{"TheStageItIsIn",
                   "hint 48 7",
                   {},
                   8,
                   kBroke + std::string("hint 48 7  [-e 2]: a stage out of the run's order\n"),
                   kept("hint 48 7")},
        // In the same take as the frames before it, which still tell where the module was.
        StreamCase{
            "ACountBeyondTheRingInTheTakeOfTheFramesBeforeIt",
            "hint 48 12",
            {},
            8,
            kBroke + std::string("hint 48 12  [-e 2]: its counts of what it wrote stand behind what was "
                                 "read, or beyond what the stream holds\n"),
            kept("hint 48 12")},
        // Places no run of this script has: each would be one more --timeout.
        StreamCase{
            "AnInitBeforeTheEventsUnderNoInit",
            "hint 48 13",
            {"--no-init"},
            8,
            kBroke + std::string("hint 48 13  [-e 2]: a stage of an init before the events, which this "
                                 "run has not\n"),
            kept("hint 48 13")},
        StreamCase{"AnUnloadingAfterTheRecordWasPrinted",
                   "hint 48 14",
                   {},
                   8,
                   kBroke + std::string("hint 48 14  [-e 2]: an unloading after its record was printed\n"),
                   kept("hint 48 14")},
        StreamCase{"AnEventJustPastTheScript",
                   "hint 48 8",
                   {},
                   8,
                   kBroke + std::string("hint 48 8  [-e 2]: a stage for event 2, which the script has not\n"),
                   kept("hint 48 8")},
        StreamCase{
            "AForgedStageWithTextBehindIt",
            "hint 48 10",
            {},
            8,
            kBroke + std::string("hint 48 10  [-e 2]: a stage for event 1000, which the script has not\n"),
            kept("hint 48 10")},
        // "Every event ran", forged while one is still to run: a false success.
        StreamCase{
            "AnOutcomeOfEveryEventBeforeTheLast",
            "hint 48 9",
            {},
            8,
            kBroke + std::string("hint 48 9  [-e 2]: an outcome that every event ran, before the last of "
                                 "them did\n"),
            kept("hint 48 9")},
        // Forged ahead of the run's own, which is then the second.
        StreamCase{
            "ASecondOutcome",
            "hint 48 11",
            {},
            8,
            "powerhost: the module's process broke the report stream after hint 48 11  [-e 2]: a second "
            "outcome\n",
            kept("hint 48 11")},
        // A forged stage moves the clock on once, and no further: the hang is still told.
        StreamCase{"AForgedStageThenAHang",
                   "hint 48 4",
                   {"--timeout", kHangTimeout},
                   7,
                   "powerhost: the module hung at exit: no return after " + std::string(kHangTimeout) +
                       " s (--timeout)\n",
                   kept("hint 48 4")},
        StreamCase{"TextWithRawControlBytes",
                   "hint 48 5",
                   {},
                   0,
                   "",
                   {"> hint 48 5  [-e 2]", "red\\x1b[31m\\t", kNodesHeader}},
        // Half a line of the report taken, then a line of the module's own
        // read before the rest: the module's line waits for the report's.
        StreamCase{"AModulesOwnLineWaitsForTheReportsLineToEnd",
                   "hint 48 15",
                   {},
                   0,
                   "",
                   {"> hint 48 15  [-e 2]", "half a line rest", "the module's own line", kNodesHeader}}),
    param_name);

TEST(ReportStreamTest, AnInitBeforeTheEventsIsNoneARunWithAnInitOfItsOwnHas) {
    const HostRun run = run_hostile({"init", "hint 48 13"});
    EXPECT_EQ(run.exit_code, 8) << run.err;
    EXPECT_EQ(run.err, kBroke + std::string("hint 48 13  [-e 2]: a stage of an init before the events, which "
                                            "this run has not\n"));
}

TEST(StoppedModuleTest, IsContinuedNotToldAsAnEnd) {
    // Stopped by its own signal, and as powerhost's tracee (PTRACE_TRACEME,
    // which a sandbox refuses): either way it goes on, also under --timeout,
    // and the run is done.
    for (const char* event : {"hint 40", "hint 40 1"}) {
        const HostRun run = run_hostile({event, "interactive on"}, {"--timeout", "20", "--sandbox=never"});
        EXPECT_EQ(run.exit_code, 0) << event << ": " << run.err;
        EXPECT_EQ(run.err, "") << event;
        EXPECT_TRUE(has_lines_in_order(
            run.out, {"> " + std::string(event) + "  [-e 1]", "> interactive on  [-e 2]", kNodesHeader}))
            << run.out;
    }
}

TEST(StoppedModuleTest, PtracedItGoesOnWithTheSignalItStoppedForButNotWithAStop) {
    // Its handler of each says so: a stop is dropped as it is let go.
    struct PtracedCase {
        int signal;
        bool handled;
    };
    for (const PtracedCase& c :
         {PtracedCase{SIGUSR2, true}, {SIGTSTP, false}, {SIGTTIN, false}, {SIGTTOU, false}}) {
        const std::string event = "hint 80 " + std::to_string(c.signal);
        // Without a sandbox: its filter refuses PTRACE_TRACEME.
        const HostRun run = run_hostile({event}, {"--timeout", "20", "--sandbox=never"});
        EXPECT_EQ(run.exit_code, 0) << event << ": " << run.err;
        const bool handled =
            run.out.find("handled signal " + std::to_string(c.signal) + "\n") != std::string::npos;
        EXPECT_EQ(handled, c.handled) << event << "\n" << run.out;
    }
}

struct SignalCase {
    const char* name;
    int signal;
    int exit_code;
    const char* words;
    friend std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }
};

class EndSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndSignalTest, EndsTheRunWithTheReportAndTheShellsExitCode) {
    // The module sends it to powerhost, then never returns, and would not die
    // with it. Without a sandbox: in one, powerhost is out of its reach.
    const SignalCase& c = GetParam();
    const std::string event = "hint 41 " + std::to_string(c.signal);
    const HostRun run = run_hostile({"hint 45", event}, {"--sandbox=never"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err, "powerhost: ended by " + std::string(c.words) + " in " + event + "  [-e 2]\n");
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"> " + event + "  [-e 2]", "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out;
    // The module's process told its number before it signalled.
    const std::vector<pid_t> pids = left_behind(run.out);
    ASSERT_EQ(pids.size(), 1u) << run.out;
    EXPECT_FALSE(running(pids[0])) << "the module's process outlived the run";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignalTest,
    ::testing::Values(SignalCase{"Interrupt", SIGINT, 130, "SIGINT (interrupted)"},
                      SignalCase{"Terminate", SIGTERM, 143, "SIGTERM (terminated)"},
                      SignalCase{"HangUp", SIGHUP, 129, "SIGHUP (Hangup)"},
                      // Any other that would end powerhost without a word.
                      SignalCase{"Quit", SIGQUIT, 131, "SIGQUIT (Quit)"},
                      SignalCase{"UserSignal", SIGUSR1, 138, "SIGUSR1 (User defined signal 1)"},
                      SignalCase{"Alarm", SIGALRM, 142, "SIGALRM (Alarm clock)"},
                      // A fault signal another process sent is no fault of powerhost's.
                      SignalCase{"Segfault", SIGSEGV, 139, "SIGSEGV (invalid memory access)"},
                      SignalCase{"Abort", SIGABRT, 134, "SIGABRT (aborted)"},
                      SignalCase{"BusError", SIGBUS, 135, "SIGBUS (bus error)"},
                      SignalCase{"IllegalInstruction", SIGILL, 132, "SIGILL (illegal instruction)"},
                      SignalCase{"ArithmeticException", SIGFPE, 136, "SIGFPE (arithmetic exception)"},
                      SignalCase{"Trap", SIGTRAP, 133, "SIGTRAP (trap)"},
                      SignalCase{"BadSystemCall", SIGSYS, 159, "SIGSYS (bad system call)"},
                      // A stop the module sends is no job control: it would hold
                      // powerhost stopped, and with it the module's own.
                      SignalCase{"TerminalStop", SIGTSTP, 148, "SIGTSTP (Stopped)"},
                      SignalCase{"TerminalInput", SIGTTIN, 149, "SIGTTIN (Stopped (tty input))"},
                      SignalCase{"TerminalOutput", SIGTTOU, 150, "SIGTTOU (Stopped (tty output))"}),
    param_name);

TEST(EndSignalTest, ASignalQueuedInPowerhostsOwnNameIsStillTheModules) {
    // sigqueue lets the sender claim any number: neither a fault of
    // powerhost's own nor job control is taken on its word.
    for (const auto& [signal, exit_code, words] :
         {std::tuple<int, int, const char*>{SIGSEGV, 139, "SIGSEGV (invalid memory access)"},
          {SIGTSTP, 148, "SIGTSTP (Stopped)"}}) {
        const std::string event = "hint 85 " + std::to_string(signal);
        const HostRun run = run_hostile({event}, {"--sandbox=never"});
        EXPECT_EQ(run.exit_code, exit_code) << run.err << "(a hang shows as " << kHung << ")";
        EXPECT_EQ(run.err, "powerhost: ended by " + std::string(words) + " in " + event + "  [-e 1]\n");
        const std::vector<pid_t> pids = left_behind(run.out);
        ASSERT_EQ(pids.size(), 1u) << run.out;
        EXPECT_FALSE(running(pids[0])) << "the module's process outlived the run";
    }
}

TEST(EndSignalTest, CtrlCOnAHungModuleShowsWhatItDid) {
    // As a terminal sends it: to powerhost's whole process group.
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hang_init"), "-e", "boost 1"};
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for("> init", false, 10000)) << live.out();
    // The module's process, and its sandbox's first one where it has a sandbox.
    const std::vector<pid_t> children = live.children();
    ASSERT_FALSE(children.empty());
    live.signal_group(SIGINT);
    const HostRun run = live.finish();
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_EQ(run.err,
              "powerhost: ended by SIGINT (interrupted) in init  [before the events: none of them is an "
              "init]\n");
    EXPECT_TRUE(has_lines_in_order(run.out,
                                   {"trace: 1 file calls on /sys/power, in order",
                                    "   1  open /sys/power/wait_for_fb_status O_WRONLY -> fd", kNodesHeader}))
        << run.out;
    for (const pid_t child : children) {
        EXPECT_FALSE(running(child)) << "the module's process outlived the run";
    }
}

// The child of powerhost that runs the module, waited for: beside it, where
// there is a sandbox, is the sandbox's first process, which runs nothing of
// the module's. -1 if none came within 10 s.
pid_t modules_process(const LiveRun& live) {
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
        for (const pid_t child : live.children()) {
            if (!sandbox_init(child)) {
                return child;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// A run held up on standard output: a pipe that nobody reads yet, filled by
// the module's log, so that powerhost waits in a write when the signal comes.
// Waited for, not slept for: on a loaded machine the log takes its time.
LiveRun& held_up_on_output(LiveRun& live, std::vector<pid_t>& children) {
    EXPECT_TRUE(live.wait_for_full_output(10000)) << "the log never filled standard output";
    if (const pid_t module = modules_process(live); module > 0) {
        children = {module};
    }
    return live;
}

// Whether the process ends within 10 s.
bool ends_soon(pid_t pid) { return ends_within(pid, 10000); }

// The event logs more than standard output and the report stream hold, and
// does not return: the run stays in it.
constexpr char kHeldUpEvent[] = "hint 53 20000";

RunSetup held_up_setup() {
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hostile"), "-e", kHeldUpEvent};
    setup.out = Output::pipe;
    return setup;
}

TEST(EndSignalTest, ASignalEndsARunHeldUpOnStandardOutputAndTheReportFollows) {
    // The module's process is killed at once, not once someone reads; the
    // report is written as the output takes it.
    LiveRun live(held_up_setup());
    std::vector<pid_t> children;
    held_up_on_output(live, children);
    ASSERT_FALSE(children.empty());
    live.signal_group(SIGINT);
    EXPECT_TRUE(ends_soon(children[0])) << "the module's process ran on while powerhost waited on its output";
    const HostRun run = live.finish();
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_EQ(run.err,
              "powerhost: ended by SIGINT (interrupted) in " + std::string(kHeldUpEvent) + "  [-e 1]\n");
    EXPECT_TRUE(has_lines_in_order(run.out, {"trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
}

TEST(EndSignalTest, ASecondSignalGivesUpAReportTheOutputWillNotTake) {
    // It comes while powerhost still waits on its standard output, before it
    // has told how the run ended: the first is the one told.
    struct SecondCase {
        int first;
        const char* words;
        int exit_code;
    };
    const SecondCase cases[] = {{SIGINT, "SIGINT (interrupted)", 130},
                                {SIGTERM, "SIGTERM (terminated)", 143}};
    // Side by side, so that the two wait out the time below together.
    std::vector<std::unique_ptr<LiveRun>> runs;
    for (const SecondCase& c : cases) {
        runs.push_back(std::make_unique<LiveRun>(held_up_setup()));
        std::vector<pid_t> children;
        held_up_on_output(*runs.back(), children);
        ASSERT_EQ(children.size(), 1u);
        runs.back()->signal_group(c.first);
        // Caught, the module's process killed; the report waits for the output to take it.
        ASSERT_TRUE(ends_soon(children[0])) << c.words;
    }
    const auto given = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_FALSE(ends_within(runs[i]->pid(), ms_until(given)))
            << cases[i].words << ": the first signal gave the report up";
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i]->signal_group(SIGINT);
        const HostRun run = runs[i]->finish_unread();
        EXPECT_EQ(run.exit_code, cases[i].exit_code) << run.err << "(a hang shows as " << kHung << ")";
        // Given up on purpose: no word of a failed output.
        EXPECT_EQ(run.err, "powerhost: ended by " + std::string(cases[i].words) + " in " + kHeldUpEvent +
                               "  [-e 1]\n");
    }
}

TEST(JobControlTest, CtrlZStopsTheModuleWithPowerhostAndTheTimeStoppedIsNeithers) {
    // As a shell stops a job: SIGTSTP to powerhost's process group, which
    // the module's process is not in; and the terminal's other stops,
    // SIGTTIN and SIGTTOU, each in a run of its own beside it. The event
    // lasts until it is continued and 50 ms more of its own, well within
    // --timeout; with the time stopped on top, longer than the limit, it
    // would not be.
    const std::string limit = "0.4";
    constexpr auto kStopped = std::chrono::milliseconds(500);
    struct StoppedRun {
        int signal;
        std::unique_ptr<LiveRun> live;
        pid_t module = -1;
    };
    std::vector<StoppedRun> runs;
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        RunSetup setup;
        setup.args = {"--simulate", "--timeout", limit, fixture_path("hostile"), "-e", "hint 81 5"};
        runs.push_back({signal, std::make_unique<LiveRun>(setup)});
    }
    for (StoppedRun& run : runs) {
        const LiveRun& live = *run.live;
        ASSERT_TRUE(live.wait_for("> hint 81 5  [-e 1]", false, 10000)) << run.signal << ": " << live.out();
        run.module = modules_process(live);
        live.signal_group(run.signal);
    }
    const auto both_stopped = [](const StoppedRun& run) {
        return process_state(run.live->pid()) == 'T' && process_state(run.module) == 'T';
    };
    const auto states = [](const StoppedRun& run) {
        return "signal " + std::to_string(run.signal) + ": powerhost " + process_state(run.live->pid()) +
               ", the module's process " + process_state(run.module);
    };
    for (const StoppedRun& run : runs) {
        for (int waited_ms = 0; !both_stopped(run) && waited_ms < 10000; waited_ms += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(both_stopped(run)) << states(run);
    }
    std::this_thread::sleep_for(kStopped);
    for (const StoppedRun& run : runs) {
        EXPECT_TRUE(both_stopped(run)) << states(run);
        // As the shell continues it: both go on, and the run is done.
        run.live->signal_group(SIGCONT);
    }
    for (const StoppedRun& run : runs) {
        const HostRun ended = run.live->finish();
        EXPECT_EQ(ended.exit_code, 0) << run.signal << ": " << ended.err;
        EXPECT_EQ(ended.err, "") << run.signal;
        EXPECT_TRUE(has_lines_in_order(ended.out, {"> hint 81 5  [-e 1]", kNodesHeader}))
            << run.signal << "\n"
            << ended.out;
    }
}

TEST(LeftBehindTest, NothingTheModuleStartedOutlivesTheRun) {
    // A plain child, one in a session of its own, an orphaned grandchild in
    // a session of its own, one in a session of its own with a child of its
    // own (which comes back to powerhost only once its parent is killed),
    // and one started by a constructor. Without a sandbox, whose end would
    // end them all: powerhost ends them itself.
    struct LeftCase {
        std::string module;
        std::string event;
        std::size_t processes;
    };
    for (const LeftCase& c : {LeftCase{"hostile", "hint 42 0", 1},
                              {"hostile", "hint 42 1", 1},
                              {"hostile", "hint 42 2", 1},
                              {"hostile", "hint 42 3", 2},
                              {"leave_behind_at_load", "interactive on", 1}}) {
        const HostRun run =
            run_powerhost({"--simulate", "--sandbox=never", fixture_path(c.module), "-e", c.event});
        EXPECT_EQ(run.exit_code, 0) << c.module << " " << c.event << ": " << run.err;
        const std::vector<pid_t> pids = left_behind(run.out);
        ASSERT_EQ(pids.size(), c.processes) << run.out;
        for (const pid_t pid : pids) {
            EXPECT_FALSE(running(pid)) << c.module << " " << c.event << ": process " << pid << " still runs";
        }
    }
}

TEST(LeftBehindTest, TheGroupIsEndedAtOnceNotAGenerationAtATime) {
    // A child and a grandchild in the module's group: ended one round after
    // the other, the grandchild would outlive its parent, and say so. Also
    // without a sandbox, where no pid namespace ends them all at once.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--sandbox=never"}}) {
        const HostRun run = run_hostile({"hint 83"}, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.find("outlived its parent"), std::string::npos)
            << (options.empty() ? "sandboxed" : "not") << "\n"
            << run.out;
    }
}

// A run of hint 82's chain, longer than powerhost's rounds, in a folder of
// this program's own: the chain's processes are found by it, and a test
// program that runs beside this one (ctest -j) finds none of them.
struct ChainRun {
    std::string folder;
    std::string event;
    HostRun run;
};

ChainRun chain_run(const std::string& sandbox) {
    ChainRun chain{scratch_folder("chain"), "hint 82 " + std::to_string(powerhost::kMostEndRounds + 50), {}};
    RunSetup setup;
    setup.args = {"--simulate", sandbox, fixture_path("hostile"), "-e", chain.event};
    setup.folder = chain.folder;
    chain.run = run_powerhost(setup);
    return chain;
}

// Whether every process of the chain has ended within the time; those
// still running are killed first when `kill_them`.
bool chain_ends_within(const ChainRun& chain, int timeout_ms, bool kill_them) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::vector<pid_t> left = processes_named("powerhost-chain", chain.folder);
        left.erase(std::remove_if(left.begin(), left.end(), [](pid_t pid) { return !running(pid); }),
                   left.end());
        const int left_ms = ms_until(until);
        if (left.empty() || left_ms == 0) {
            return left.empty();
        }
        for (const pid_t pid : left) {
            if (kill_them) {
                kill(pid, SIGKILL);
            }
        }
        for (const pid_t pid : left) {
            (void)ends_within(pid, left_ms);
        }
    }
}

TEST(LeftBehindTest, AChainLongerThanTheRoundsHoldsPowerhostNoLongerAndIsTold) {
    // Each in a session of its own and the parent of the next: a round ends
    // one of them, and finds the next come back. Without a sandbox, whose
    // pid namespace would end them all at once.
    const ChainRun chain = chain_run("--sandbox=never");
    const HostRun& run = chain.run;
    EXPECT_EQ(run.exit_code, 9) << run.err << "(a hang shows as " << kHung << ")";
    const std::string told =
        "powerhost: the module's processes could not all be ended: some still ran after ";
    EXPECT_EQ(run.err.rfind(told, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" rounds in ", told.size()), std::string::npos) << run.err;
    EXPECT_TRUE(has_lines_in_order(run.out, {"> " + chain.event + "  [-e 1]", kNodesHeader})) << run.out;
    // Ended here: none of them stays on the machine for the tests after this one.
    EXPECT_TRUE(chain_ends_within(chain, 20000, true));
}

TEST(LeftBehindTest, ASandboxEndsTheChainAtOnce) {
    // Its pid namespace holds the whole chain: ending its first process ends
    // every one of them, with no rounds to run out of.
    SKIP_WITHOUT_SANDBOX();
    const ChainRun chain = chain_run("--sandbox=always");
    EXPECT_EQ(chain.run.exit_code, 0) << chain.run.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(chain.run.err, "");
    // The kernel ends them as it may; none is left for the tests after this one.
    EXPECT_TRUE(chain_ends_within(chain, 20000, false));
}

TEST(LeftBehindTest, AModuleProcessOutOfItsGroupIsEndedToo) {
    // It joins powerhost's group: killing its own group no longer reaches it.
    const HostRun run = run_hostile({"hint 49"}, {"--timeout", kHangTimeout});
    EXPECT_EQ(run.exit_code, 7) << run.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(run.err, "powerhost: the module hung in hint 49  [-e 1]: no return after " +
                           std::string(kHangTimeout) + " s (--timeout)\n");
}

TEST(DescriptorTest, WhatTheModuleDoesToItsOwnLeavesTheReportWhole) {
    // Every descriptor of its process closed, its standard output and error
    // onto a full device, or its standard output cut and rewound: powerhost's
    // own output is not the module's.
    for (const char* event : {"hint 43", "hint 43 1", "hint 43 2"}) {
        const HostRun run = run_hostile({event, "hint 45"});
        EXPECT_EQ(run.exit_code, 0) << event << ": " << run.err;
        EXPECT_EQ(run.err, "") << event;
        EXPECT_TRUE(
            has_lines_in_order(run.out, {"> " + std::string(event) + "  [-e 1]", "> hint 45  [-e 2]",
                                         "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
            << event << "\n"
            << run.out;
        EXPECT_EQ(run.out.find("lost"), std::string::npos) << "the full device took it, not powerhost";
    }
}

TEST(DescriptorTest, NothingToReadIsNoBusyWait) {
    // The module sleeps: after the writer rang the doorbell (the log fills
    // half the stream), after the module closed the descriptor the writer
    // rings on, or every one of its descriptors, its standard output and
    // error with them. powerhost waits, it does not spin or poll, over half
    // the sleep (CpuWatch::spun), however loaded the machine and whatever
    // the rest of the run costs on it (a sanitizer's build, a loaded one).
    const std::string sleep = "300";
    const auto watched = std::chrono::milliseconds(std::stoi(sleep) / 2);
    struct Watch {
        std::vector<std::string> events;  // the last one sleeps
        std::unique_ptr<LiveRun> live;
        std::chrono::steady_clock::time_point began;
        std::optional<CpuWatch> cpu;
    };
    const std::vector<std::vector<std::string>> sleepers = {
        {"hint 47 20000", "hint 51 " + sleep}, {"hint 44 " + sleep}, {"hint 43", "hint 44 " + sleep}};
    std::vector<Watch> watches;
    std::transform(sleepers.begin(), sleepers.end(), std::back_inserter(watches),
                   [](const std::vector<std::string>& events) {
                       return Watch{events, nullptr, {}, std::nullopt};
                   });
    // Side by side, each watched from when it tells its sleep has begun.
    for (Watch& w : watches) {
        RunSetup setup;
        setup.args = {"--simulate", fixture_path("hostile")};
        for (const std::string& event : w.events) {
            setup.args.insert(setup.args.end(), {"-e", event});
        }
        w.live = std::make_unique<LiveRun>(setup);
    }
    for (Watch& w : watches) {
        const std::string sleeping =
            "> " + w.events.back() + "  [-e " + std::to_string(w.events.size()) + "]\n";
        ASSERT_TRUE(w.live->wait_for(sleeping, false, 10000)) << w.live->out();
        w.began = std::chrono::steady_clock::now();
        w.cpu.emplace(w.live->pid());
    }
    for (Watch& w : watches) {
        std::this_thread::sleep_until(w.began + watched);
        EXPECT_EQ(w.cpu->spun(), "") << w.events.back() << ": powerhost spun while the module slept";
    }
    for (Watch& w : watches) {
        const HostRun run = w.live->finish();
        EXPECT_EQ(run.exit_code, 0) << w.events.back() << ": " << run.err;
    }
}

TEST(DescriptorTest, ADoorbellRungWithoutPauseHoldsNoTimeout) {
    // The module's own process keeps the doorbell full: powerhost answers
    // it and goes on to keep time.
    const HostRun run = run_hostile({"hint 50"}, {"--timeout", kHangTimeout});
    EXPECT_EQ(run.exit_code, 7) << run.err << "(a hang shows as " << kHung << ")";
    EXPECT_EQ(run.err, "powerhost: the module hung in hint 50  [-e 1]: no return after " +
                           std::string(kHangTimeout) + " s (--timeout)\n");
}

TEST(LogLineTest, ControlBytesInTheTagAndTextAreEscaped) {
    const HostRun run =
        run_powerhost({"--simulate", "--fixed-stamps", fixture_path("hostile"), "-e", "hint 45"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        // The tag is padded to eight as it is shown, escaped.
        run.out, {"MM-DD HH:MM:SS.mmm   PID   TID E t\\x1bg  : bell\\x07 and\\x1b[0m tab\\t end"}))
        << run.out;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07\t"), std::string::npos)
        << "a raw control byte reached the output";
}

TEST(LogLineTest, ALineLongerThanAFrameHoldsComesOutWhole) {
    // The module's process sends it in several frames.
    const HostRun run =
        run_powerhost({"--simulate", "--fixed-stamps", fixture_path("hostile"), "-e", "hint 52 100000"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"MM-DD HH:MM:SS.mmm   PID   TID I hostile : " + std::string(100000, 'x')}))
        << run.out.substr(0, 2000);
}

TEST(LongPathTest, APathOfAMegabyteIsShownCutAndTheTableStaysNarrow) {
    // Against the machine's files: the path is also a row of the node table.
    const HostRun run = run_powerhost({fixture_path("hostile"), "-e", "hint 46"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string cut = "/sys/power/" + std::string(189, 'x') + "... (1048591 bytes)";
    EXPECT_TRUE(has_lines_in_order(run.out, {"   1  open " + cut + " O_WRONLY -> -1 ENAMETOOLONG"}))
        << run.out.substr(0, 2000);
    const std::vector<std::string> lines = lines_of(run.out);
    const auto longest = std::max_element(lines.begin(), lines.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_NE(longest, lines.end());
    EXPECT_LT(longest->size(), 300u) << *longest;
    // The long row sticks out; the other is padded to 60, not to the long one.
    const std::string fb = "/sys/power/wait_for_fb_status";
    EXPECT_TRUE(has_lines_in_order(
        run.out, {"  " + cut + "  not opened   0  (never written)",
                  "  " + fb + std::string(60 - fb.size(), ' ') + "  not opened   0  (never written)"}))
        << run.out.substr(0, 2000);
}

// The limit of a run whose standard output is held, and for how long:
// from what its logging event costs on this machine as it is now, with
// nothing held, so that a loaded machine or a sanitizer's build moves them
// alike. The event's own time is a third of the limit at most, and the
// output is held longer than the limit from when powerhost's next write
// waits for a reader, which would be past it if the wait counted.
struct HeldOutput {
    int limit_tenths;  // of a second
    std::string limit;
    int held_ms;
};

// More than standard output and the report stream hold, so that the
// module's process too waits while the output is held.
constexpr char kLongLog[] = "hint 47 40000";

HeldOutput held_output_times() {
    const auto start = std::chrono::steady_clock::now();
    const HostRun own = run_hostile({kLongLog});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(own.exit_code, 0) << own.err;
    const int tenths = std::max(3, static_cast<int>(std::ceil(seconds * 30)));
    std::string limit = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        limit += "." + std::to_string(tenths % 10);
    }
    return {tenths, limit, tenths * 100 + 200};
}

// A run held up on its standard output as the times say, from when the
// output is full, then read to its end; and what powerhost and the module's
// process did while it was held (CpuWatch::spun).
struct HeldRun {
    HostRun run;
    std::string powerhost_spun;
    std::string module_spun;
};

HeldRun held_then_read(const RunSetup& setup, const HeldOutput& times) {
    LiveRun live(setup);
    EXPECT_TRUE(live.wait_for_full_output(10000)) << "the log never filled standard output";
    const CpuWatch powerhost(live.pid());
    const CpuWatch module(modules_process(live));
    std::this_thread::sleep_for(std::chrono::milliseconds(times.held_ms));
    HeldRun held;
    held.powerhost_spun = powerhost.spun();
    held.module_spun = module.spun();
    held.run = live.finish();
    return held;
}

TEST(SlowOutputTest, AReportReadLateIsNoHang) {
    // Standard output is a pipe that nobody reads for longer than the limit,
    // and an event logs more than it and the report stream hold: powerhost
    // waits on its own output, the module waits on powerhost, and neither
    // wait is the module's fault or counts against the event's --timeout.
    // Nor does either spin or poll while it waits.
    const HeldOutput times = held_output_times();
    RunSetup setup;
    setup.args = {"--simulate", "--timeout", times.limit, fixture_path("hostile"), "-e", kLongLog};
    setup.out = Output::pipe;
    const HeldRun held = held_then_read(setup, times);
    const HostRun& run = held.run;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(has_lines_in_order(run.out, {"> " + std::string(kLongLog) + "  [-e 1]",
                                             "trace: 0 file calls on /sys/power, in order", kNodesHeader}))
        << run.out.substr(0, 2000);
    EXPECT_EQ(held.powerhost_spun, "") << "powerhost spun while its output was held";
    EXPECT_EQ(held.module_spun, "") << "the module's process spun while the report stream was full";
}

TEST(SlowOutputTest, WhatTheModuleLeftInItsOwnOutputIsPassedOnWhole) {
    // 16,384 lines, half a megabyte, all still in the pipe of its standard
    // output as its process ends, while powerhost waits on its own.
    RunSetup setup;
    setup.args = {"--simulate", fixture_path("hostile"), "-e", "hint 84 16384"};
    setup.out = Output::pipe;
    LiveRun live(setup);
    ASSERT_TRUE(live.wait_for_full_output(10000)) << "powerhost's output never filled";
    EXPECT_TRUE(ends_within(modules_process(live), 10000)) << "the module's process never ended";
    const HostRun run = live.finish();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines;
    for (int i = 0; i < 16384; ++i) {
        std::ostringstream line;
        line << "line " << std::setw(5) << std::setfill('0') << i << " of a module's output";
        lines.push_back(line.str());
    }
    EXPECT_TRUE(has_lines_in_order(run.out, lines))
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
}

TEST(SlowOutputTest, TimeHeldOnOutputIsGivenToNoLaterStage) {
    // The first event's log waits on standard output longer than the limit;
    // the second event outlasts the limit on its own, by half that wait, and
    // is told as hung.
    const HeldOutput times = held_output_times();
    const std::string sleep = "hint 51 " + std::to_string(times.limit_tenths * 100 + times.held_ms / 2);
    RunSetup setup;
    setup.args = {"--simulate", "--timeout", times.limit, fixture_path("hostile"),
                  "-e",         kLongLog,    "-e",        sleep};
    setup.out = Output::pipe;
    const HostRun run = held_then_read(setup, times).run;
    EXPECT_EQ(run.exit_code, 7) << run.err;
    EXPECT_EQ(run.err, "powerhost: the module hung in " + sleep + "  [-e 2]: no return after " + times.limit +
                           " s (--timeout)\n");
}

TEST(StoreTraceTest, TheFileStandardOutputGoesToIsRefused) {
    // The store lines would overwrite the report's start.
    RunSetup setup;
    setup.args = {"--simulate", "--store-trace", "/dev/stdout", module_path(), "-e", "boost 1"};
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.err,
        "powerhost: --store-trace /dev/stdout is the file standard output goes to: the store trace would "
        "overwrite it\n");
    // A character device keeps nothing to overwrite, also when standard output goes to it.
    EXPECT_EQ(
        run_powerhost({"--simulate", "--store-trace", "/dev/null", module_path(), "-e", "boost 1"}).exit_code,
        0);
    for (const char* path : {"/dev/null", "/dev/stdout"}) {
        RunSetup to_null;
        to_null.args = {"--simulate", "--store-trace", path, module_path(), "-e", "boost 1"};
        to_null.out = Output::null_device;
        const HostRun quiet = run_powerhost(to_null);
        EXPECT_EQ(quiet.exit_code, 0) << path << ": " << quiet.err;
    }
}

TEST(StoreTraceTest, TheFileStandardErrorGoesToIsRefused) {
    // The messages would overwrite the store lines.
    const HostRun run =
        run_powerhost({"--simulate", "--store-trace", "/dev/stderr", module_path(), "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(
        run.err,
        "powerhost: --store-trace /dev/stderr is the file standard error goes to: the store trace would "
        "overwrite it\n");
}

// Where this program's own C library is, as its memory map names it; empty if none is.
std::string c_library() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash, std::string::npos, "/libc.so.6") == 0) {
            return line.substr(line.find('/'));
        }
    }
    return {};
}

TEST(StoreTraceTest, AFileMappedIntoEitherProcessIsRefusedAndLeftWhole) {
    // A copy of a library a process loads through LD_LIBRARY_PATH: the C
    // library, which both load, or the simulated device's and the log
    // library of the module's program alone; or that program itself, beside
    // a copy of powerhost. Emptied under their feet, a library would end its
    // process with a bus error; the program would be no program.
    struct MappedCase {
        std::string file;
        bool beside_powerhost;  // a copy of powerhost runs with the copy beside it
        std::string process;
    };
    const std::string library = c_library();
    if (library.empty()) {
        GTEST_SKIP() << "no libc.so.6 in this program's memory map";
    }
    const std::string program = std::filesystem::path(POWERHOST_PATH).parent_path() / "powerhost-module";
    for (const MappedCase& c : {MappedCase{library, false, "powerhost's process"},
                                {POWERHOST_SIM_LIBRARY, false, "the module's process"},
                                {POWERHOST_LOG_LIBRARY, false, "the module's process"},
                                {program, true, "the module's process"}}) {
        const std::string folder = scratch_folder("mapped");
        const std::string copy = folder + "/" + std::filesystem::path(c.file).filename().string();
        std::filesystem::copy_file(c.file, copy);
        const std::string bytes = file_contents(copy);
        RunSetup setup;
        setup.args = {"--simulate", "--store-trace", copy, module_path(), "-e", "boost 1"};
        if (c.beside_powerhost) {
            setup.program = folder + "/powerhost";
            std::filesystem::copy_file(POWERHOST_PATH, setup.program);
        } else {
            setup.environment = {"LD_LIBRARY_PATH=" + folder};
        }
        const HostRun run = run_powerhost(setup);
        EXPECT_EQ(run.exit_code, 2) << c.file << ": " << run.err;
        std::string told = "powerhost: --store-trace " + copy + " is mapped into " + c.process;
        told += ", as " + copy + ": the store trace would overwrite it\n";
        EXPECT_EQ(run.err, told);
        EXPECT_TRUE(file_contents(copy) == bytes) << c.file << ": the copy was changed";
    }
}

}  // namespace
