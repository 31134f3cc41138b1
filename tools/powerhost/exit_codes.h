// powerhost's exit codes, one for each way a run can end.
#ifndef TOOLS_POWERHOST_EXIT_CODES_H
#define TOOLS_POWERHOST_EXIT_CODES_H

namespace powerhost {

enum ExitCode : int {
    kExitDone = 0,
    kExitOutput = 1,  // standard output could not be written
    kExitUsage = 2,   // command line, profile or script unusable; out of memory
    kExitLoad = 3,    // the module did not load or is not a power module
    kExitEvent = 4,   // a malformed event, or one the module cannot take
    kExitCrash = 5,   // the module crashed
    kExitEnded = 6,   // the module ended the process itself
    kExitHung = 7,    // the module did not return within --timeout
};

}  // namespace powerhost

#endif
