// powerhost: plays the platform's module loader and power service for a
// power module on a Linux machine, against a simulated device or the
// machine's own /sys/power, and shows what reaches the kernel. The module
// runs in a process of its own; this one reports, whatever the module does.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "sim/fake_kernel.h"
#include "tools/powerhost/checked_output.h"
#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/module_file.h"
#include "tools/powerhost/module_process.h"
#include "tools/powerhost/options.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/report.h"
#include "tools/powerhost/script_source.h"
#include "tools/powerhost/store_trace_file.h"
#include "tools/powerhost/supervisor.h"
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

std::vector<RunInput> inputs_of(const Options& options) {
    std::vector<RunInput> inputs = {{"the module", module_load_path(options.module)}};
    if (options.has_script) {
        inputs.push_back(
            {options.script == "-" ? "standard input, the script" : "the script", options.script});
    }
    std::transform(options.profile_files.begin(), options.profile_files.end(), std::back_inserter(inputs),
                   [](const std::string& profile) {
                       return RunInput{"the profile " + shown(profile), profile};
                   });
    return inputs;
}

int run(int argc, char** argv) {
    check_standard_output();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parse_options(args);
    if (!parsed.error.empty()) {
        return failed(kExitUsage, parsed.error + " (powerhost --help tells more)");
    }
    const Options& options = parsed.options;
    if (options.help || options.version) {
        std::cout << (options.help ? usage() : version());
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
    // powerhost's own file calls reach the real files, even under /sys/power.
    sim::FakeKernel::instance().set_mode(sim::Mode::observe);

    StoreTraceFile store_trace;
    if (!options.store_trace.empty()) {
        if (std::string why = store_trace.create(options.store_trace, inputs_of(options)); !why.empty()) {
            return failed(kExitUsage, why);
        }
    }
    if (std::string why = module_file_error(module_load_path(options.module)); !why.empty()) {
        return failed(kExitLoad, "cannot load " + shown(options.module) + ": " + why);
    }

    std::string why;
    ReportChannel channel(why);
    int error_pipe[2] = {-1, -1};
    if (why.empty() && pipe2(error_pipe, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe for the module's process: ") + std::strerror(errno);
    }
    if (!why.empty()) {
        return failed(kExitUsage, why);
    }
    // A closed reader of standard output is a failed write, told as such.
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);  // so is a file past its size limit: EFBIG, not a death
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) {
        return failed(kExitUsage, std::string("cannot start the module's process: ") + std::strerror(errno));
    }
    if (child == 0) {
        close(error_pipe[0]);
        run_module_process({options, script, channel, error_pipe[1], input_closed});
    }
    close(error_pipe[1]);
    channel.keep_reader_end_only();

    DeviceReport report(script, store_trace.stream());
    const RunEnd end =
        supervise({child, channel, error_pipe[0], options.timeout, [&report](const Frame& frame) {
                       if (const auto* stage = std::get_if<StageFrame>(&frame)) {
                           report.stage(*stage);
                       } else if (const auto* event = std::get_if<sim::Event>(&frame)) {
                           report.event(*event);
                       } else if (const auto* node = std::get_if<NodeFrame>(&frame)) {
                           report.node(*node);
                       }
                   }});
    close(error_pipe[0]);
    Verdict verdict = judge(end, script, options.module, options.timeout);
    if (!verdict.told_load_errors && !end.load_errors.empty()) {
        std::cerr << end.load_errors << std::flush;
    }
    if (verdict.print_report) {
        report.print_trace(std::cout);
        if (options.simulate) {
            report.print_simulated_nodes(std::cout);
        } else {
            report.print_real_nodes(std::cout);
        }
    }
    if (std::string failure = store_trace.finish(); !failure.empty()) {
        verdict.messages.push_back(failure);
        if (verdict.exit_code == kExitDone || verdict.exit_code == kExitEvent) {
            verdict.exit_code = kExitUsage;
        }
    }
    for (const std::string& message : verdict.messages) {
        std::cerr << "powerhost: " << message << '\n';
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
    if (code == kExitOutput) {
        return code;  // said once already
    }
    if (const int error = finish_output(); error != 0) {
        return output_failed(error);
    }
    return code;
}
