// SPDX-License-Identifier: Apache-2.0
// The signals that end a run from outside: SIGINT (a user's Ctrl-C), SIGTERM,
// SIGHUP, and every other signal whose default would end powerhost without a
// word (SIGQUIT, SIGUSR1, SIGALRM, the real-time ones, ...), whoever sends
// it, the module included. powerhost catches them rather than dying at once:
// the first kills the module's processes and the run ends with what they did
// so far; a second makes powerhost give up a report that its standard output
// will not take. The signals of powerhost's own faults keep their default,
// and SIGKILL and SIGSTOP cannot be caught.
#ifndef TOOLS_POWERHOST_END_SIGNALS_H
#define TOOLS_POWERHOST_END_SIGNALS_H

#include <signal.h>
#include <sys/types.h>

namespace powerhost {

// From now on each is caught; the message when that could not be set up.
const char* catch_end_signals();
// The module's process group, killed by the first signal caught; 0: none yet.
void kill_on_end_signal(pid_t group);
// The first one caught; 0 while none was.
int end_signal();
// How many were caught.
int end_signals_caught();
// Readable once one was caught, for poll.
int end_signal_fd();

// Around fork: blocked in between, so that the module's process never runs
// the handler, which is powerhost's. `previous` is the mask to go back to.
sigset_t block_end_signals();
void restore_signal_mask(const sigset_t& previous);
// In the module's process: each has its default action again.
void default_end_signals();

}  // namespace powerhost

#endif
