// SPDX-License-Identifier: Apache-2.0
// The module's own process: powerhost forks it to load the module and drive
// it, so that nothing the module does (a crash, a hang, an exit, a loader
// abort) can end the part of powerhost that reports. It tells powerhost's
// process everything through the report channel as it happens.
#ifndef TOOLS_POWERHOST_MODULE_PROCESS_H
#define TOOLS_POWERHOST_MODULE_PROCESS_H

#include <signal.h>

#include "tools/powerhost/options.h"
#include "tools/powerhost/report_channel.h"
#include "tools/powerhost/script.h"

namespace powerhost {

struct ModuleProcess {
    const Options& options;
    const Script& script;
    ReportChannel& channel;
    int output_pipe;       // becomes its standard output: what the module itself prints there
    int error_pipe;        // becomes its standard error: the loader's and the module's own text
    bool input_closed;     // standard input was closed: the module's first node gets handle 0
    sigset_t signal_mask;  // the mask to go back to, from before fork
};

// Runs in the forked child; never returns.
[[noreturn]] void run_module_process(const ModuleProcess& process);

}  // namespace powerhost

#endif
