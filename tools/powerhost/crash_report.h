// A module that crashes takes powerhost with it; this says so on standard
// error, with the signal and what the module was doing, and ends the run with
// an exit code of its own. What was printed before the call was flushed.
#ifndef TOOLS_POWERHOST_CRASH_REPORT_H
#define TOOLS_POWERHOST_CRASH_REPORT_H

#include <string_view>

namespace powerhost {

// Handlers for the signals of a crash, on a stack of their own (a module's
// runaway recursion leaves no stack to report on).
void install_crash_report(int exit_code);

// From now on a crash is the module's, in this part of the run ("in init
// [-e 1]"); cut to a fixed size. Empty: a crash is powerhost's own and ends it
// the ordinary way.
void set_crash_context(std::string_view context);

}  // namespace powerhost

#endif
