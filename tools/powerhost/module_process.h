// SPDX-License-Identifier: Apache-2.0
// The module's own process: powerhost's process starts the module's
// program (module_main.cpp) to load the module and drive it, so that nothing
// the module does (a crash, a hang, an exit, a loader abort) can end the part
// of powerhost that reports. It tells powerhost's process everything through
// the report stream as it happens.
#ifndef TOOLS_POWERHOST_MODULE_PROCESS_H
#define TOOLS_POWERHOST_MODULE_PROCESS_H

#include <string>

#include "tools/powerhost/options.h"
#include "tools/powerhost/report_stream.h"
#include "tools/powerhost/script.h"

namespace powerhost {

struct ModuleProcess {
    const Options& options;
    const Script& script;
    ReportStream& stream;  // the writer's end
};

// Its standard output and error are the pipes to powerhost's process, and
// its standard input powerhost's (or closed, when powerhost's was). Never
// returns.
[[noreturn]] void run_module_process(const ModuleProcess& process);

}  // namespace powerhost

#endif
