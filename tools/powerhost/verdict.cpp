// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/verdict.h"

#include <signal.h>

#include <charconv>
#include <cstring>
#include <iterator>

#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

// What a signal that ends a module's process means, in a few words.
const char* meaning_of(int signal) {
    switch (signal) {
        case SIGSEGV: return "invalid memory access";
        case SIGBUS: return "bus error";
        case SIGILL: return "illegal instruction";
        case SIGFPE: return "arithmetic exception";
        case SIGABRT: return "aborted";
        case SIGTRAP: return "trap";
        case SIGSYS: return "bad system call";
        case SIGKILL: return "killed";
        case SIGTERM: return "terminated";
        case SIGINT: return "interrupted";
        case SIGPIPE: return "broken pipe";
        case SIGXCPU: return "CPU time limit exceeded";
        case SIGXFSZ: return "file size limit exceeded";
        default: return strsignal(signal);
    }
}

constexpr std::size_t kLoaderWords = 400;

// As decimal seconds, the way --timeout takes them: 0.25, 5, 0.0000000001.
// The fewest digits that read back as the same value are the ones given.
std::string seconds_text(double seconds) {
    // Room for any double in fixed notation, the smallest included.
    char text[400];
    return {text, std::to_chars(std::begin(text), std::end(text), seconds, std::chars_format::fixed).ptr};
}

std::string ended_text(const RunEnd& end) { return "exit status " + std::to_string(end.status); }

std::string crash_text(const RunEnd& end) {
    return signal_text(end.status) + (end.core_dumped ? ", core dumped" : "");
}

// What ended the run, where nothing says the run was over.
Verdict run_failure(const RunEnd& end, const Script& script, double timeout) {
    const std::string where = stage_context(script, end.stage);
    switch (end.how) {
        case RunEnd::How::signalled:
            return {"the module crashed " + where + ": " + crash_text(end), kExitCrash};
        case RunEnd::How::timed_out:
            return {
                "the module hung " + where + ": no return after " + seconds_text(timeout) + " s (--timeout)",
                kExitHung};
        case RunEnd::How::interrupted:
            return {"ended by " + signal_text(end.status) + " " + where, kExitSignalBase + end.status};
        case RunEnd::How::broken_stream:
            return {"the module's process broke the report stream " + where + ": " + end.broken, kExitBroken};
        case RunEnd::How::output_failed:
            return {"cannot write standard output: " + std::string(std::strerror(end.status)), kExitOutput,
                    Verdict::Report::left_out};
        case RunEnd::How::exited: break;
    }
    return {"the module ended the process " + where + ": " + ended_text(end), kExitEnded};
}

// Something went wrong after the module's process told an outcome of its
// own: one line with both, the exit code of what came after.
Verdict after(const std::string& told, const Verdict& then) {
    Verdict verdict = then;
    verdict.message = told + "; then " + then.message;
    return verdict;
}

// "2.0": tenths are enough for how long the module's processes were chased.
std::string tenths_text(std::int64_t ns) {
    char text[32];
    const double seconds = static_cast<double>(ns) / 1e9;
    return {text, std::to_chars(std::begin(text), std::end(text), seconds, std::chars_format::fixed, 1).ptr};
}

Verdict judge_run(const RunEnd& end, const Script& script, const std::string& module, double timeout) {
    const std::string cannot_load = "cannot load " + shown(module) + ": ";
    const bool clean_exit = end.how == RunEnd::How::exited && end.status == 0;
    // powerhost's own output failed before anything else went wrong: what
    // the module's process said is not told, nor is there a report. A broken
    // stream is told alone too: an outcome before it may be forged.
    if (end.how == RunEnd::How::output_failed || end.how == RunEnd::How::broken_stream) {
        return run_failure(end, script, timeout);
    }
    if (!end.outcome) {
        // The process ended by itself while the loader worked: the dynamic
        // loader gave up (its assertions end it with 127), or a constructor exited.
        if (end.how == RunEnd::How::exited &&
            (end.stage.stage == Stage::starting || end.stage.stage == Stage::loading)) {
            std::string text =
                cannot_load + "the process ended while the module was loaded (" + ended_text(end) + ")";
            if (!end.load_errors.empty()) {
                std::string_view said = end.load_errors;
                while (!said.empty() && said.back() == '\n') {
                    said.remove_suffix(1);
                }
                // The loader's last words: longer than a quoted line, still bounded.
                text += ": " + quoted(said, kLoaderWords);
            }
            return {text, kExitLoad, Verdict::Report::printed_if_calls, true};
        }
        return run_failure(end, script, timeout);
    }
    const OutcomeFrame& outcome = *end.outcome;
    switch (outcome.ending) {
        case Ending::out_of_memory:
            // What reached the device before is shown: powerhost's own memory is fine.
            return {"out of memory " + stage_context(script, end.stage), kExitUsage};
        case Ending::load_refused:
            if (!clean_exit) {
                // Its destructors ran when it was unloaded, or at exit.
                return after(cannot_load + printable(outcome.text), run_failure(end, script, timeout));
            }
            return {cannot_load + printable(outcome.text), kExitLoad, Verdict::Report::printed_if_calls};
        case Ending::event_refused:
            if (!clean_exit) {
                return after(printable(outcome.text), run_failure(end, script, timeout));
            }
            return {printable(outcome.text), kExitEvent};
        case Ending::done:
            if (!clean_exit) {
                return run_failure(end, script, timeout);
            }
            return {{}, kExitDone};
    }
    return run_failure(end, script, timeout);
}

}  // namespace

std::string signal_text(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* meaning = meaning_of(signal);
    std::string text =
        abbreviation != nullptr ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal);
    if (meaning != nullptr) {
        text += " (";
        text += meaning;
        text += ')';
    }
    return text;
}

std::string stage_context(const Script& script, const StageFrame& stage) {
    switch (stage.stage) {
        case Stage::starting: return "before it was loaded";
        case Stage::loading: return "while it was loaded";
        case Stage::symbols: return "while its symbols were looked up";
        case Stage::record_check: return "while its record was checked";
        case Stage::record_print: return "while its record was printed";
        case Stage::event: return "in " + script.label(stage.event);
        case Stage::idle:
            return stage.event == kNoEventYet ? std::string("after it was loaded")
                                              : "after " + script.label(stage.event);
        case Stage::unloading: return "while it was unloaded";
        case Stage::exiting: return "at exit";
    }
    return "while it ran";
}

Verdict judge(const RunEnd& end, const Script& script, const std::string& module, double timeout) {
    Verdict verdict = judge_run(end, script, module, timeout);
    const TreeEnd& processes = end.processes;
    if (processes.all_ended) {
        return verdict;
    }
    // Whatever else happened, they may go on: said last, and a run that was
    // done is not.
    const std::string left = "the module's processes could not all be ended: some still ran after " +
                             std::to_string(processes.rounds) + " rounds in " +
                             tenths_text(processes.elapsed_ns) + " s";
    if (verdict.exit_code == kExitDone) {
        verdict.message = left;
        verdict.exit_code = kExitLeftRunning;
    } else {
        verdict.message += "; then " + left;
    }
    return verdict;
}

}  // namespace powerhost
