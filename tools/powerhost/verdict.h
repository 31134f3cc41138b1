// How a run ended, told as powerhost tells it: the lines for standard error,
// the exit code, and whether the trace and the node table are printed.
#ifndef TOOLS_POWERHOST_VERDICT_H
#define TOOLS_POWERHOST_VERDICT_H

#include <string>
#include <vector>

#include "tools/powerhost/script_source.h"
#include "tools/powerhost/supervisor.h"

namespace powerhost {

struct Verdict {
    std::vector<std::string> messages;  // each after "powerhost: "
    int exit_code = 0;
    bool print_report = true;
    bool told_load_errors = false;  // RunEnd::load_errors is in a message
};

// module: the module's name as given, for "cannot load" lines.
Verdict judge(const RunEnd& end, const Script& script, const std::string& module, double timeout);

// Where the run was: "in init  [-e 1]", "while it was loaded", "at exit".
std::string stage_context(const Script& script, const StageFrame& stage);

// "SIGSEGV (invalid memory access)"
std::string signal_text(int signal);

}  // namespace powerhost

#endif
