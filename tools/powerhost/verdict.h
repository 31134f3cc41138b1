// SPDX-License-Identifier: Apache-2.0
// How a run ended, told as powerhost tells it: one line for standard error,
// the exit code, and whether the trace and the node table are printed.
#ifndef TOOLS_POWERHOST_VERDICT_H
#define TOOLS_POWERHOST_VERDICT_H

#include <string>

#include "tools/powerhost/script.h"
#include "tools/powerhost/supervisor.h"

namespace powerhost {

struct Verdict {
    enum class Report {
        printed,
        printed_if_calls,  // the module was refused, or did not load: shown if it touched the device
        left_out,
    };
    std::string message;  // after "powerhost: "; empty when the run was done
    int exit_code = 0;
    Report report = Report::printed;
    bool told_load_errors = false;  // RunEnd::load_errors is in the message
};

// module: the module's name as given, for "cannot load" lines.
Verdict judge(const RunEnd& end, const Script& script, const std::string& module, double timeout);

// Where the run was: "in init  [-e 1]", "while it was loaded", "at exit".
std::string stage_context(const Script& script, const StageFrame& stage);

// "SIGSEGV (invalid memory access)"
std::string signal_text(int signal);

}  // namespace powerhost

#endif
