// How the end of a run is told, for the combinations a whole run seldom shows:
// a crash in powerhost's own work between two events, a refused module whose
// destructors end the process, the loader's last words.
#include "tools/powerhost/verdict.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>

#include "tools/powerhost/exit_codes.h"

using namespace powerhost;

namespace {

// Gives judge hand-made ends of runs and checks the list of messages, the exit code and whether
// the report is to be printed. Nothing is loaded or run: ended fills a RunEnd from a row's
// arguments, and the one parameterised test judges it against a fixed script of two events. The
// messages are a list, so a refusal and the trouble that came after it are expected as separate
// entries, in that order.
struct EndCase {
    const char* name;
    RunEnd end;
    std::vector<std::string> messages;
    int exit_code;
    bool report;
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

// status is read according to how: an exit status for exited, a signal number for signalled, and 0
// for timed_out, where the timeout comes from judge's own argument. event counts from 0 and
// matters where the stage is event or idle: idle with 1 is told as "after interactive on  [-e 2]".
// Without an outcome the process is taken to have ended before reporting any.
RunEnd ended(RunEnd::How how, int status, Stage stage, std::uint32_t event = 0,
             std::optional<OutcomeFrame> outcome = std::nullopt, std::string load_errors = {}) {
    RunEnd end;
    end.how = how;
    end.status = status;
    end.stage = StageFrame{stage, event, 0};
    end.outcome = std::move(outcome);
    end.load_errors = std::move(load_errors);
    return end;
}

// Shared by the three rows about a refused module. Each copies it, and its text becomes the first
// message after "cannot load m.so: ".
const OutcomeFrame kRefused{Ending::load_refused, 0, "wrong id \"lights\", expected \"power\""};

class VerdictTest : public ::testing::TestWithParam<EndCase> {};

// The two events give the rows their "[-e 1]" and "[-e 2]", and m.so and 0.5 turn up in the
// expected texts, so these values and the table must change together.
TEST_P(VerdictTest, TellsTheEndAsTheDocsSay) {
    Options options;
    options.events = {"boost 1", "interactive on"};
    const Script script = read_script(options);
    const Verdict verdict = judge(GetParam().end, script, "m.so", 0.5);
    // Comparing whole vectors also checks the number and order of the messages; an empty list in a
    // row means that judge must say nothing.
    EXPECT_EQ(verdict.messages, GetParam().messages);
    EXPECT_EQ(verdict.exit_code, GetParam().exit_code);
    EXPECT_EQ(verdict.print_report, GetParam().report);
}

// Done and ALineRefused both expect no message and differ only in the exit code, which comes from
// the outcome, as both processes exit with 0. A refused module alone gives kExitLoad and no
// report; if its destructor then exits with 4, there is a second message, kExitEnded and a report.
// In OutputFailed the error number travels in the outcome, not in status: 28 there is told as "No
// space left on device". The lambda at the end names each test after its row, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ends, VerdictTest,
    ::testing::Values(
        EndCase{"Done",
                ended(RunEnd::How::exited, 0, Stage::exiting, 0, OutcomeFrame{Ending::done, 0, {}}),
                {},
                kExitDone,
                true},
        EndCase{"ALineRefused",
                ended(RunEnd::How::exited, 0, Stage::exiting, 0, OutcomeFrame{Ending::event_refused, 0, {}}),
                {},
                kExitEvent,
                true},
        EndCase{"CrashInPowerhostsOwnWorkAfterAnEvent",
                ended(RunEnd::How::signalled, SIGSEGV, Stage::idle, 1),
                {"the module crashed after interactive on  [-e 2]: SIGSEGV (invalid memory access)"},
                kExitCrash,
                true},
        EndCase{"CrashBeforeAnyEvent",
                ended(RunEnd::How::signalled, SIGABRT, Stage::idle, kNoEventYet),
                {"the module crashed after it was loaded: SIGABRT (aborted)"},
                kExitCrash,
                true},
        EndCase{"RefusedAndGone",
                ended(RunEnd::How::exited, 0, Stage::exiting, 0, kRefused),
                {"cannot load m.so: wrong id \"lights\", expected \"power\""},
                kExitLoad,
                false},
        EndCase{"RefusedThenItsDestructorExits",
                ended(RunEnd::How::exited, 4, Stage::unloading, 0, kRefused),
                {"cannot load m.so: wrong id \"lights\", expected \"power\"",
                 "the module ended the process while it was unloaded: exit status 4"},
                kExitEnded,
                true},
        EndCase{"RefusedThenItsDestructorHangs",
                ended(RunEnd::How::timed_out, 0, Stage::unloading, 0, kRefused),
                {"cannot load m.so: wrong id \"lights\", expected \"power\"",
                 "the module hung while it was unloaded: no return after 0.5 s (--timeout)"},
                kExitHung,
                true},
        EndCase{"TheLoadersLastWords",
                ended(RunEnd::How::exited, 127, Stage::loading, 0, std::nullopt,
                      "Inconsistency detected by ld.so: dl-version.c: 204: oops\n\n"),
                {"cannot load m.so: the process ended while the module was loaded (exit status 127): "
                 "\"Inconsistency detected by ld.so: dl-version.c: 204: oops\""},
                kExitLoad,
                false},
        EndCase{"ADestructorAtExitEndsTheProcess",
                ended(RunEnd::How::exited, 3, Stage::exiting, 0, OutcomeFrame{Ending::done, 0, {}}),
                {"the module ended the process at exit: exit status 3"},
                kExitEnded,
                true},
        EndCase{"OutOfMemoryInAnEvent",
                ended(RunEnd::How::exited, 0, Stage::event, 0, OutcomeFrame{Ending::out_of_memory, 0, {}}),
                {"out of memory in boost 1  [-e 1]"},
                kExitUsage,
                false},
        EndCase{"OutputFailed",
                ended(RunEnd::How::exited, 0, Stage::exiting, 0, OutcomeFrame{Ending::output_failed, 28, {}}),
                {"cannot write standard output: No space left on device"},
                kExitOutput,
                false},
        EndCase{"AnotherSignal",
                ended(RunEnd::How::signalled, SIGUSR1, Stage::event, 0),
                {"the module crashed in boost 1  [-e 1]: SIGUSR1 (User defined signal 1)"},
                kExitCrash,
                true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
