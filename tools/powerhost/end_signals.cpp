// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/end_signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace powerhost {
namespace {

// Whose default ends the process. Not SIGPIPE and SIGXFSZ, which powerhost
// ignores so that a failed write is told; not the faults (SIGSEGV, SIGABRT,
// ...), which must still end powerhost should its own code fault.
constexpr int kNamed[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};

std::vector<int> end_signals_list() {
    std::vector<int> signals(std::begin(kNamed), std::end(kNamed));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_count = 0;
volatile sig_atomic_t g_group = 0;
int g_pipe[2] = {-1, -1};

void on_end_signal(int signal) {
    const int saved = errno;
    if (g_caught == 0) {
        g_caught = signal;
        // At once, also while powerhost waits on its standard output.
        if (g_group > 0) {
            (void)kill(-static_cast<pid_t>(g_group), SIGKILL);
        }
    }
    g_count = g_count + 1;
    // A raw write, as async-signal-safe as a call can be.
    const char byte = 1;
    (void)syscall(SYS_write, g_pipe[1], &byte, 1);
    errno = saved;
}

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : end_signals_list()) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

const char* catch_end_signals() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return "cannot make a pipe for signals";
    }
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write that waits on a stuck standard output returns,
    // and powerhost can give it up at a second signal.
    action.sa_flags = 0;
    for (const int signal : end_signals_list()) {
        if (sigaction(signal, &action, nullptr) != 0) {
            return "cannot catch signals";
        }
    }
    return nullptr;
}

void kill_on_end_signal(pid_t group) { g_group = group; }

int end_signal() { return g_caught; }

int end_signals_caught() { return g_count; }

int end_signal_fd() { return g_pipe[0]; }

sigset_t block_end_signals() {
    const sigset_t set = end_signal_set();
    sigset_t previous;
    (void)sigprocmask(SIG_BLOCK, &set, &previous);
    return previous;
}

void restore_signal_mask(const sigset_t& previous) { (void)sigprocmask(SIG_SETMASK, &previous, nullptr); }

void default_end_signals() {
    for (const int signal : end_signals_list()) {
        (void)::signal(signal, SIG_DFL);
    }
}

}  // namespace powerhost
