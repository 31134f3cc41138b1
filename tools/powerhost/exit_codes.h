// SPDX-License-Identifier: Apache-2.0
// powerhost's exit codes, one for each way a run can end: their names in the
// code, and the words --help, the man page and the docs give them.
#ifndef TOOLS_POWERHOST_EXIT_CODES_H
#define TOOLS_POWERHOST_EXIT_CODES_H

#include <string_view>

namespace powerhost {

#define POWERHOST_EXIT_CODES(X)                                                                  \
    X(kExitDone, 0, "done")                                                                      \
    X(kExitOutput, 1, "standard output could not be written")                                    \
    X(kExitUsage, 2, "the command line, a profile or the script is unusable, or memory ran out") \
    X(kExitLoad, 3, "the module did not load, or is not a power module powerhost drives")        \
    X(kExitEvent, 4, "an event line is malformed, or the module cannot take it")                 \
    X(kExitCrash, 5, "the module crashed")                                                       \
    X(kExitEnded, 6, "the module ended the process itself")                                      \
    X(kExitHung, 7, "the module did not return within --timeout")                                \
    X(kExitBroken, 8, "the module's process broke the report stream")                            \
    X(kExitLeftRunning, 9, "the module's processes could not all be ended")                      \
    X(kExitHangup, 129, "ended by SIGHUP")                                                       \
    X(kExitInterrupted, 130, "ended by SIGINT (Ctrl-C)")                                         \
    X(kExitTerminated, 143, "ended by SIGTERM")

enum ExitCode : int {
// NOLINTNEXTLINE(bugprone-macro-parentheses): an enumerator's name cannot be parenthesised
#define POWERHOST_EXIT_CODE(name, code, meaning) name = code,
    POWERHOST_EXIT_CODES(POWERHOST_EXIT_CODE)
#undef POWERHOST_EXIT_CODE
};

// A run ended by a signal exits as a shell tells it: 128 and the signal's number.
constexpr int kExitSignalBase = 128;

struct ExitCodeRow {
    int code;
    std::string_view meaning;
};

inline constexpr ExitCodeRow kExitCodes[] = {
#define POWERHOST_EXIT_CODE(name, code, meaning) {code, meaning},
    POWERHOST_EXIT_CODES(POWERHOST_EXIT_CODE)
#undef POWERHOST_EXIT_CODE
};

}  // namespace powerhost

#endif
