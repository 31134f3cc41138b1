// SPDX-License-Identifier: Apache-2.0
// The signals that reach powerhost's process from outside during a run.
// SIGINT (a user's Ctrl-C), SIGTERM, SIGHUP, and every other signal whose
// default would end powerhost without a word (SIGQUIT, SIGUSR1, SIGALRM, the
// real-time ones, ...), whoever sends it, the module included, end the run:
// the first kills the module's processes and the run ends with what they did
// so far; a second makes powerhost give up a report that its standard output
// will not take. A fault signal (SIGSEGV, SIGABRT, ...) that another process
// sent ends the run the same way; a fault of powerhost's own still ends
// powerhost, as it would without a handler. A job-control stop (Ctrl-Z:
// SIGTSTP, or SIGTTIN, SIGTTOU) stops the module's processes, then powerhost,
// and SIGCONT continues both; one that the module's own processes send ends
// the run instead, so that the module cannot hold powerhost stopped.
// SIGKILL and SIGSTOP cannot be caught.
#ifndef TOOLS_POWERHOST_END_SIGNALS_H
#define TOOLS_POWERHOST_END_SIGNALS_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

namespace powerhost {

// From now on each is caught; the message when that could not be set up.
const char* catch_end_signals();
// The module's process group, killed by the first signal that ends the run
// and stopped with powerhost; 0: none (yet, or any more).
void kill_on_end_signal(pid_t group);
// The first one caught that ends the run; 0 while none was.
int end_signal();
// How many that end the run were caught.
int end_signals_caught();
// Readable once one was caught, for poll.
int end_signal_fd();
// Nanoseconds powerhost spent stopped by job control, in all.
std::int64_t stopped_ns();

// Around fork: blocked in between, so that the module's process never runs
// the handler, which is powerhost's. `previous` is the mask to go back to.
sigset_t block_end_signals();
void restore_signal_mask(const sigset_t& previous);
// In the module's process: each has its default action again.
void default_end_signals();

}  // namespace powerhost

#endif
