#include "tools/powerhost/end_signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace powerhost {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_caught = 0;
int g_pipe[2] = {-1, -1};

void on_end_signal(int signal) {
    if (g_caught == 0) {
        g_caught = signal;
    }
    const int saved = errno;
    // A raw write: the simulated device interposes write(), and takes a lock.
    const char byte = 1;
    (void)syscall(SYS_write, g_pipe[1], &byte, 1);
    errno = saved;
}

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndSignals) {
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
    // and powerhost can end the run.
    action.sa_flags = 0;
    for (const int signal : kEndSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            return "cannot catch signals";
        }
    }
    return nullptr;
}

int end_signal() { return g_caught; }

int end_signal_fd() { return g_pipe[0]; }

sigset_t block_end_signals() {
    const sigset_t set = end_signal_set();
    sigset_t previous;
    (void)sigprocmask(SIG_BLOCK, &set, &previous);
    return previous;
}

void restore_signal_mask(const sigset_t& previous) { (void)sigprocmask(SIG_SETMASK, &previous, nullptr); }

void default_end_signals() {
    for (const int signal : kEndSignals) {
        (void)::signal(signal, SIG_DFL);
    }
}

}  // namespace powerhost
