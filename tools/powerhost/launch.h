// SPDX-License-Identifier: Apache-2.0
// Starts the module's process: a fork that executes the module's program
// (module_program.h) at once, as libFuzzer's fork mode and GoogleTest's
// threadsafe death tests start theirs, so that it holds nothing of
// powerhost's but what it is handed: the report stream's writer end, its
// settings and the pipes of its standard output and error. In a sandbox of
// its own (sandbox.h) unless --sandbox says never; where the machine allows
// none, without one, and the report says why.
#ifndef TOOLS_POWERHOST_LAUNCH_H
#define TOOLS_POWERHOST_LAUNCH_H

#include <sys/types.h>

#include <string>

#include "tools/powerhost/options.h"
#include "tools/powerhost/report_stream.h"
#include "tools/powerhost/script.h"

namespace powerhost {

struct Launch {
    pid_t child = -1;      // the module's process, a child of powerhost's
    int output_pipe = -1;  // the read ends of its standard output and error
    int error_pipe = -1;
    // Held open by powerhost's process alone while it runs: the sandbox's
    // first process ends, and with it every process of the sandbox, once
    // it is closed, however powerhost's process ends.
    int lifeline = -1;
    // Why it runs without a sandbox ("--sandbox=never", what the machine
    // refused), for the report; empty when it has one.
    std::string sandbox_off;
    std::string error;  // why it could not be started; nothing runs then
};

// The module's program: beside powerhost's (a build tree), or where an
// install puts it beside bin/, found from powerhost's own path; empty, and
// error set, when it is in neither.
std::string module_program(std::string& error);

// What the module's program maps as a run starts it, with this process's
// environment (LD_LIBRARY_PATH, say): its program and every library the
// dynamic loader found for it, as /proc/PID/maps lists them. Empty, and
// error set, when it could not tell.
std::string module_program_maps(std::string& error);

// input_closed: standard input was closed, and the module's first node is
// to get handle 0.
Launch launch(const Options& options, const Script& script, ReportStream& stream, bool input_closed);

}  // namespace powerhost

#endif
