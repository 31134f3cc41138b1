// The signals that end a run from outside: SIGINT (a user's Ctrl-C), SIGTERM
// and SIGHUP. powerhost catches them rather than dying at once, so that the
// run ends with what the module did so far and with its processes gone.
#ifndef TOOLS_POWERHOST_END_SIGNALS_H
#define TOOLS_POWERHOST_END_SIGNALS_H

#include <signal.h>

namespace powerhost {

// From now on each is caught; the message when that could not be set up.
const char* catch_end_signals();
// The first one caught; 0 while none was.
int end_signal();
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
