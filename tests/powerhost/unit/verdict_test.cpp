// SPDX-License-Identifier: Apache-2.0
// How the end of a run is told, for the combinations a whole run seldom shows:
// a crash in powerhost's own work between two events, a refused module whose
// destructors end the process, the loader's last words.
#include "tools/powerhost/verdict.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <ostream>

#include "tests/support/param_name.h"
#include "tools/powerhost/exit_codes.h"

using namespace powerhost;

namespace {

// One way a run can end and all that judge must make of it. The names are plain words, each used
// once, because gtest takes only letters, digits and underscores in a test's name and refuses
// duplicates.
struct EndCase {
    const char* name;
    RunEnd end;
    // The whole message, compared exactly; empty for a run that was done with nothing to tell.
    std::string message;
    int exit_code;
    Verdict::Report report;
    // A failing row is printed by its name alone; without this gtest would print the struct's
    // bytes.
    friend std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }
};

// Builds an end in the order the rows are read. What status holds depends on how: an exit status
// for exited, a signal's number for signalled and interrupted, an errno for output_failed, and 0
// where there is nothing to give. Events count from 0, so event 0 is told as "[-e 1]". No outcome
// means that the process ended without having sent one.
RunEnd ended(RunEnd::How how, int status, Stage stage, std::uint32_t event = 0,
             std::optional<OutcomeFrame> outcome = std::nullopt, std::string load_errors = {}) {
    // The fields not set here keep their defaults; with_broken and outran below set two of them
    // for the rows that need it.
    RunEnd end;
    end.how = how;
    end.status = status;
    end.stage = StageFrame{stage, event};
    end.outcome = std::move(outcome);
    end.load_errors = std::move(load_errors);
    return end;
}

// Shared by the rows in which the module was refused. Its text has to appear unchanged after
// "cannot load m.so: ", inner quotes included.
const OutcomeFrame kRefused{Ending::load_refused, "wrong id \"lights\", expected \"power\""};
constexpr auto kPrinted = Verdict::Report::printed;
// Expected where loading failed and nothing more went wrong. A refusal followed by an exit, a hang
// or a signal during the unloading expects kPrinted instead.
constexpr auto kIfCalls = Verdict::Report::printed_if_calls;
// Expected only where powerhost's own standard output failed.
constexpr auto kLeftOut = Verdict::Report::left_out;

class VerdictTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(VerdictTest, TellsTheEndAsTheDocsSay) {
    Options options;
    // The events the rows' numbers point to: 0 is "boost 1", told as [-e 1], and 1 is "interactive
    // on", told as [-e 2]. A change here changes the expected messages.
    options.events = {"boost 1", "interactive on"};
    // judge needs the script to turn an event's number into the text and place shown in the
    // message.
    const Script script = read_script(options);
    // The path and the limit come back in the messages, as in "cannot load m.so" and "no return
    // after 0.5 s (--timeout)".
    const Verdict verdict = judge(GetParam().end, script, "m.so", 0.5);
    // Three EXPECTs, so that a wrong message does not hide a wrong exit code or report.
    EXPECT_EQ(verdict.message, GetParam().message);
    EXPECT_EQ(verdict.exit_code, GetParam().exit_code);
    EXPECT_EQ(verdict.report, GetParam().report);
}

TEST(VerdictTest, TheTimeoutIsToldInTheDecimalSecondsItWasGivenIn) {
    Options options;
    options.events = {"boost 1"};
    const Script script = read_script(options);
    // One end serves for all the limits, as the limit is not part of it but is handed to judge
    // separately.
    const RunEnd hung = ended(RunEnd::How::timed_out, 0, Stage::event, 0);
    // Neither an exponent nor padding zeros may appear: a stream's default format would give 1e-07
    // for 0.0000001, and std::to_string would give 0.000000. The first pair is spelled out because
    // the list's element type is deduced from it.
    for (const auto& [seconds, text] :
         {std::pair{0.25, "0.25"}, {30.0, "30"}, {0.0000001, "0.0000001"}, {0.0000000001, "0.0000000001"}}) {
        // The sum starts from a std::string because a literal and the const char* text cannot be
        // added to each other.
        EXPECT_EQ(
            judge(hung, script, "m.so", seconds).message,
            std::string("the module hung in boost 1  [-e 1]: no return after ") + text + " s (--timeout)");
    }
}

// Takes the end by value and returns it changed, so that a row can wrap it around ended(...) in a
// single expression.
RunEnd with_broken(RunEnd end, std::string why) {
    end.broken = std::move(why);
    return end;
}

// The module's processes still ran when powerhost gave up ending them.
RunEnd outran(RunEnd end) {
    // Not all ended, after 100 rounds and 430000000 ns. The message gives the time to one decimal:
    // 0.43 s is told as 0.4 s.
    end.processes = TreeEnd{false, 100, 430000000};
    return end;
}

// Later trouble is joined on with "; then" and usually decides the exit code: a refused line gives
// kExitEvent, but kExitCrash once a crash at exit follows. Processes left running are the
// exception: they give kExitLeftRunning to a run that was done, but leave a crash its own code. A
// broken stream or failed output drops an earlier refusal from the message. The stage picks the
// words: "in" an event, "after" it when idle, "after it was loaded" when idle with no event yet.
// SIGINT and SIGTERM share one How and differ in exit code. The loader's text loses its final
// newlines.
INSTANTIATE_TEST_SUITE_P(
    Ends, VerdictTest,
    ::testing::Values(
        EndCase{"Done", ended(RunEnd::How::exited, 0, Stage::exiting, 0, OutcomeFrame{Ending::done, {}}), "",
                kExitDone, kPrinted},
        EndCase{"ALineRefused",
                ended(RunEnd::How::exited, 0, Stage::exiting, 0,
                      OutcomeFrame{Ending::event_refused, "-e 1: \"boost 1\": no touch_boost"}),
                "-e 1: \"boost 1\": no touch_boost", kExitEvent, kPrinted},
        EndCase{"ALineRefusedThenACrashAtExit",
                ended(RunEnd::How::signalled, SIGSEGV, Stage::exiting, 0,
                      OutcomeFrame{Ending::event_refused, "-e 1: \"boost 1\": no touch_boost"}),
                "-e 1: \"boost 1\": no touch_boost; then the module crashed at exit: SIGSEGV (invalid memory "
                "access)",
                kExitCrash, kPrinted},
        EndCase{"CrashInPowerhostsOwnWorkAfterAnEvent",
                ended(RunEnd::How::signalled, SIGSEGV, Stage::idle, 1),
                "the module crashed after interactive on  [-e 2]: SIGSEGV (invalid memory access)",
                kExitCrash, kPrinted},
        EndCase{"CrashBeforeAnyEvent", ended(RunEnd::How::signalled, SIGABRT, Stage::idle, kNoEventYet),
                "the module crashed after it was loaded: SIGABRT (aborted)", kExitCrash, kPrinted},
        EndCase{"RefusedAndGone", ended(RunEnd::How::exited, 0, Stage::exiting, 0, kRefused),
                "cannot load m.so: wrong id \"lights\", expected \"power\"", kExitLoad, kIfCalls},
        EndCase{
            "RefusedThenItsDestructorExits", ended(RunEnd::How::exited, 4, Stage::unloading, 0, kRefused),
            "cannot load m.so: wrong id \"lights\", expected \"power\"; then the module ended the process "
            "while it was unloaded: exit status 4",
            kExitEnded, kPrinted},
        EndCase{
            "RefusedThenItsDestructorHangs", ended(RunEnd::How::timed_out, 0, Stage::unloading, 0, kRefused),
            "cannot load m.so: wrong id \"lights\", expected \"power\"; then the module hung while it was "
            "unloaded: no return after 0.5 s (--timeout)",
            kExitHung, kPrinted},
        EndCase{"TheLoadersLastWords",
                ended(RunEnd::How::exited, 127, Stage::loading, 0, std::nullopt,
                      "Inconsistency detected by ld.so: dl-version.c: 204: oops\n\n"),
                "cannot load m.so: the process ended while the module was loaded (exit status 127): "
                "\"Inconsistency detected by ld.so: dl-version.c: 204: oops\"",
                kExitLoad, kIfCalls},
        EndCase{"ADestructorAtExitEndsTheProcess",
                ended(RunEnd::How::exited, 3, Stage::exiting, 0, OutcomeFrame{Ending::done, {}}),
                "the module ended the process at exit: exit status 3", kExitEnded, kPrinted},
        EndCase{"OutOfMemoryInAnEvent",
                ended(RunEnd::How::exited, 0, Stage::event, 0, OutcomeFrame{Ending::out_of_memory, {}}),
                "out of memory in boost 1  [-e 1]", kExitUsage, kPrinted},
        // powerhost's own standard output failed first: the module's end after it is not told.
        EndCase{"OutputFailedBeforeAnything", ended(RunEnd::How::output_failed, ENOSPC, Stage::event, 0),
                "cannot write standard output: No space left on device", kExitOutput, kLeftOut},
        // The refusal came in with the text that could not be written: still only the output is told.
        EndCase{"OutputFailedWithARefusalIn",
                ended(RunEnd::How::output_failed, ENOSPC, Stage::idle, kNoEventYet,
                      OutcomeFrame{Ending::event_refused, "-e 1: \"boost 1\": no touch_boost"}),
                "cannot write standard output: No space left on device", kExitOutput, kLeftOut},
        EndCase{"Interrupted", ended(RunEnd::How::interrupted, SIGINT, Stage::event, 1),
                "ended by SIGINT (interrupted) in interactive on  [-e 2]", kExitInterrupted, kPrinted},
        EndCase{
            "TerminatedAfterARefusal",
            ended(RunEnd::How::interrupted, SIGTERM, Stage::unloading, 0, kRefused),
            "cannot load m.so: wrong id \"lights\", expected \"power\"; then ended by SIGTERM (terminated) "
            "while it was unloaded",
            kExitTerminated, kPrinted},
        EndCase{"BrokenStream",
                with_broken(ended(RunEnd::How::broken_stream, 0, Stage::event, 0), "a frame of 0 bytes"),
                "the module's process broke the report stream in boost 1  [-e 1]: a frame of 0 bytes",
                kExitBroken, kPrinted},
        EndCase{
            "BrokenStreamAfterARefusal",
            with_broken(ended(RunEnd::How::broken_stream, 0, Stage::idle, 0, kRefused), "a second outcome"),
            "the module's process broke the report stream after boost 1  [-e 1]: a second outcome",
            kExitBroken, kPrinted},
        EndCase{"AnotherSignal", ended(RunEnd::How::signalled, SIGUSR1, Stage::event, 0),
                "the module crashed in boost 1  [-e 1]: SIGUSR1 (User defined signal 1)", kExitCrash,
                kPrinted},
        // Said last, whatever came before; a run that was done is not.
        EndCase{"DoneButItsProcessesOutranTheirEnd",
                outran(ended(RunEnd::How::exited, 0, Stage::exiting, 0, OutcomeFrame{Ending::done, {}})),
                "the module's processes could not all be ended: some still ran after 100 rounds in 0.4 s",
                kExitLeftRunning, kPrinted},
        EndCase{"ACrashAndItsProcessesOutranTheirEnd",
                outran(ended(RunEnd::How::signalled, SIGSEGV, Stage::event, 0)),
                "the module crashed in boost 1  [-e 1]: SIGSEGV (invalid memory access); then the module's "
                "processes could not all be ended: some still ran after 100 rounds in 0.4 s",
                kExitCrash, kPrinted}),
    param_name);

}  // namespace
