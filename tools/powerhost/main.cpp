// powerhost: plays the platform's module loader and power service for a
// power module on a Linux machine, against a simulated device or the
// machine's own /sys/power, and shows what reaches the kernel.
#include <android/log.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <string_view>
#include <vector>

#include "sim/fake_kernel.h"
#include "tools/powerhost/checked_output.h"
#include "tools/powerhost/crash_report.h"
#include "tools/powerhost/driver.h"
#include "tools/powerhost/loader.h"
#include "tools/powerhost/logcat.h"
#include "tools/powerhost/options.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/record.h"
#include "tools/powerhost/report.h"
#include "tools/powerhost/script_source.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitOutput = 1;  // standard output could not be written
constexpr int kExitUsage = 2;   // command line, profile or script file unusable
constexpr int kExitLoad = 3;    // the module did not load or is not a power module
constexpr int kExitEvent = 4;   // a malformed event, or one the module cannot take
constexpr int kExitCrash = 5;   // the module crashed

int output_failed(int error) {
    std::cerr << "powerhost: cannot write standard output: " << std::strerror(error) << '\n';
    return kExitOutput;
}

void set_up_device(const powerhost::Options& options) {
    sim::FakeKernel& kernel = sim::FakeKernel::instance();
    kernel.reset();
    kernel.set_mode(options.simulate ? sim::Mode::simulate : sim::Mode::observe);
    for (const powerhost::NodeSetting& setting : options.profile) {
        kernel.set_node(setting.path, setting.state);
    }
    // The module's mask and log lines go to the real libraries, so the log
    // level reaches it the way the platform's log controls do.
    kernel.pass_mask_through();
    kernel.forward_logs(true);
    __android_log_set_minimum_priority(options.log_priority);
    powerhost::print_log_lines(options.fixed_stamps);
}

void print_device(std::ostream& out, const powerhost::Options& options) {
    if (!options.simulate) {
        out << "device: this machine's /sys/power (no --simulate): the calls reach the real files\n";
        return;
    }
    std::map<sim::NodeState, int> counts;
    for (const auto& [path, node] : sim::FakeKernel::instance().nodes()) {
        ++counts[node.state];
    }
    out << "device: simulated:";
    const char* separator = " ";
    for (const auto& [state, count] : counts) {
        out << separator << count << ' ' << powerhost::state_name(state);
        separator = ", ";
    }
    out << '\n';
}

int run(int argc, char** argv) {
    powerhost::check_standard_output();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const powerhost::ParsedOptions parsed = powerhost::parse_options(args);
    if (!parsed.error.empty()) {
        std::cerr << "powerhost: " << parsed.error << " (powerhost --help tells more)\n";
        return kExitUsage;
    }
    const powerhost::Options& options = parsed.options;
    if (options.help) {
        std::cout << powerhost::usage();
        return kExitDone;
    }
    // A node opened into the free slot would get the report written into it.
    if (fcntl(1, F_GETFD) < 0) {
        return output_failed(EBADF);
    }
    const powerhost::ScriptLines script = powerhost::read_script_lines(options);
    if (!script.error.empty()) {
        std::cerr << "powerhost: " << script.error << '\n';
        return kExitUsage;
    }

    set_up_device(options);
    powerhost::install_crash_report(kExitCrash);
    const powerhost::LoadResult loaded = powerhost::load_module(options.module);
    if (!loaded.module) {
        std::cerr << "powerhost: cannot load " << powerhost::shown(options.module) << ": " << loaded.error
                  << '\n';
        return kExitLoad;
    }
    // The record's strings and methods are the module's: a wild pointer
    // crashes here, after the lines before it are out.
    powerhost::set_crash_context("while its record was printed");
    std::cout << std::unitbuf;
    powerhost::print_record(std::cout, *loaded.module);
    std::cout << std::nounitbuf;
    powerhost::set_crash_context("");
    print_device(std::cout, options);
    std::cout << "log level: " << powerhost::log_level_name(options.log_priority) << "\n\n";

    const powerhost::DeviceControl device{options.simulate, options.device_control};
    const powerhost::DriveOutcome outcome =
        powerhost::drive(*loaded.module, device, script.lines, options.implicit_init, std::cout, std::cerr);
    if (outcome.output_failed) {
        return output_failed(powerhost::output_error());
    }
    powerhost::print_trace(std::cout, outcome.steps);
    if (!options.store_trace.empty()) {
        if (std::string why = powerhost::write_store_trace(options.store_trace, outcome.steps);
            !why.empty()) {
            std::cerr << "powerhost: " << why << '\n';
            return kExitUsage;
        }
    }
    if (options.simulate) {
        powerhost::print_simulated_nodes(std::cout, sim::FakeKernel::instance().nodes());
    } else {
        powerhost::print_real_nodes(std::cout, outcome.steps);
    }
    // The module stays loaded, as on the device: its kept handles are its own.
    return outcome.completed ? kExitDone : kExitEvent;
}

}  // namespace

int main(int argc, char** argv) {
    const int code = run(argc, argv);
    if (code == kExitOutput) {
        return code;  // said once already
    }
    if (const int error = powerhost::finish_output(); error != 0) {
        return output_failed(error);
    }
    return code;
}
