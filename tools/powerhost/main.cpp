// SPDX-License-Identifier: Apache-2.0
// powerhost: plays the platform's module loader and power service for a
// power module on a Linux machine, against a simulated device or the
// machine's own /sys/power, and shows what reaches the kernel. The module
// runs in a process of its own; this one reports, whatever the module does.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "tools/powerhost/checked_output.h"
#include "tools/powerhost/command_line.h"
#include "tools/powerhost/end_signals.h"
#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/help_text.h"
#include "tools/powerhost/launch.h"
#include "tools/powerhost/module_file.h"
#include "tools/powerhost/process_tree.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/script.h"
#include "tools/powerhost/store_trace_file.h"
#include "tools/powerhost/supervisor.h"
#include "tools/powerhost/text_file.h"
#include "tools/powerhost/trace_report.h"
#include "tools/powerhost/verdict.h"

namespace powerhost {
namespace {

int output_failed(int error) {
    std::cerr << "powerhost: cannot write standard output: " << std::strerror(error) << '\n';
    return kExitOutput;
}

int failed(int code, const std::string& message) {
    std::cerr << "powerhost: " << message << '\n';
    return code;
}

// A closed standard stream gets /dev/null for now, so that no file this
// process opens takes its number, and so no message can go into one.
bool hold_if_closed(int fd, int flags) {
    if (fcntl(fd, F_GETFD) >= 0) {
        return false;
    }
    const int held = open("/dev/null", flags);
    if (held >= 0 && held != fd) {
        (void)dup2(held, fd);
        close(held);
    }
    return true;
}

// What the store trace must not overwrite: the run's inputs and its report.
std::vector<KeptFile> kept_files(const Options& options) {
    std::vector<KeptFile> inputs = {{"the module", module_load_path(options.module)}};
    if (options.has_script) {
        inputs.push_back(
            {options.script == "-" ? "standard input, the script" : "the script", options.script});
    }
    std::transform(options.profile_files.begin(), options.profile_files.end(), std::back_inserter(inputs),
                   [](const std::string& profile) {
                       return KeptFile{"the profile " + shown(profile), profile};
                   });
    // The report would be written over, and the store lines over it; so
    // would the messages.
    inputs.push_back({"the file standard output goes to", "", 1});
    inputs.push_back({"the file standard error goes to", "", 2});
    return inputs;
}

// The files either process maps, its program and its libraries: the
// module's as its program tells; why not, when it could not.
std::vector<MappedFiles> mapped_files(std::string& why) {
    std::string module = module_program_maps(why);
    return {{"powerhost's process", read_text_file("/proc/self/maps").text},
            {"the module's process", std::move(module)}};
}

// What went wrong after the run, while its report was written: a signal,
// powerhost's standard output, the store trace. A run that was done ends
// with it; after another ending it is said too, in the same line.
void tell_what_came_after(Verdict& verdict, const RunEnd& end, std::string store_trace_failure) {
    Verdict later;
    if (end_signal() != 0 && end.how != RunEnd::How::interrupted) {
        later = {"ended by " + signal_text(end_signal()) + " while the report was written",
                 kExitSignalBase + end_signal()};
    } else if (output_error() != 0 && end.how != RunEnd::How::output_failed &&
               !(output_error() == EINTR && end_signal() != 0)) {
        // (A write given up at a second signal is no failure of the output's.)
        later = {"cannot write standard output: " + std::string(std::strerror(output_error())), kExitOutput};
    } else if (!store_trace_failure.empty()) {
        later = {std::move(store_trace_failure), kExitUsage};
    } else {
        return;
    }
    if (verdict.exit_code == kExitDone) {
        verdict = later;
    } else {
        verdict.message += "; then " + later.message;
    }
}

int run(int argc, char** argv) {
    // Out of reach of the module's process, which runs as the same user:
    // not to be traced, nor its memory read or written through /proc.
    (void)prctl(PR_SET_DUMPABLE, 0);
    check_standard_output();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = parse_command_line(args);
    if (!parsed.error.empty()) {
        return failed(kExitUsage, parsed.error + " (powerhost --help tells more)");
    }
    const Options& options = parsed.options;
    if (options.help || options.version) {
        std::cout << (options.help ? help_text() : version_text());
        return kExitDone;
    }
    // A node opened into the free slot would get the report written into it.
    if (fcntl(1, F_GETFD) < 0) {
        return output_failed(EBADF);
    }
    const Script script = read_script(options);
    if (!script.error.empty()) {
        return failed(kExitUsage, script.error);
    }
    (void)hold_if_closed(2, O_WRONLY);
    // Kept closed for the module: with standard input closed its first node gets handle 0.
    const bool input_closed = hold_if_closed(0, O_RDONLY);

    StoreTraceFile store_trace;
    if (!options.store_trace.empty()) {
        std::string why;
        const std::vector<MappedFiles> mapped = mapped_files(why);
        if (why.empty()) {
            why = store_trace.create(options.store_trace, kept_files(options), mapped);
        }
        if (!why.empty()) {
            return failed(kExitUsage, why);
        }
    }
    if (std::string why = module_file_error(module_load_path(options.module)); !why.empty()) {
        return failed(kExitLoad, "cannot load " + shown(options.module) + ": " + why);
    }

    // A closed reader of standard output is a failed write, told as such.
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);  // so is a file past its size limit: EFBIG, not a death
    std::string why;
    ReportStream stream(why);
    if (!why.empty()) {
        return failed(kExitUsage, why);
    }
    const Launch launched = launch(options, script, stream, input_closed);
    if (!launched.error.empty()) {
        return failed(kExitUsage, launched.error);
    }
    stream.keep_reader_end_only();
    ProcessTree processes(launched.child);

    TraceReport report(script, store_trace.stream());
    const RunEnd end = supervise({launched.child, processes, stream, launched.output_pipe,
                                  launched.error_pipe, script, options.implicit_init, options.timeout,
                                  std::cout, launched.sandbox_off, [&report](const Frame& frame) {
                                      if (const auto* stage = std::get_if<StageFrame>(&frame)) {
                                          report.stage(*stage);
                                      } else if (const auto* call = std::get_if<CallFrame>(&frame)) {
                                          report.call(*call);
                                      } else if (const auto* node = std::get_if<NodeFrame>(&frame)) {
                                          report.node(*node);
                                      }
                                  }});
    close(launched.output_pipe);
    close(launched.error_pipe);
    Verdict verdict = judge(end, script, options.module, options.timeout);
    if (!verdict.told_load_errors && !end.load_errors.empty()) {
        std::cerr << end.load_errors << std::flush;
    }
    if (verdict.report == Verdict::Report::printed ||
        (verdict.report == Verdict::Report::printed_if_calls && report.has_calls())) {
        report.print_trace(std::cout);
        if (options.simulate) {
            report.print_simulated_nodes(std::cout);
        } else {
            report.print_real_nodes(std::cout);
        }
    }
    std::cout.flush();
    tell_what_came_after(verdict, end, store_trace.finish());
    if (!verdict.message.empty()) {
        std::cerr << "powerhost: " << verdict.message << '\n';
    }
    return verdict.exit_code;
}

}  // namespace
}  // namespace powerhost

int main(int argc, char** argv) {
    using namespace powerhost;
    int code = kExitDone;
    try {
        code = run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "powerhost: out of memory\n";
        return kExitUsage;
    }
    if (code != kExitDone) {
        return code;  // said once already
    }
    if (const int error = finish_output(); error != 0) {
        return output_failed(error);
    }
    return code;
}
