// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/end_signals.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <vector>

namespace powerhost {
namespace {

// Whose default ends the process. Not SIGPIPE and SIGXFSZ, which powerhost
// ignores so that a failed write is told.
constexpr int kNamed[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
// The faults: sent by another process, they end the run like the above;
// powerhost's own still end powerhost.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Job control's stops; SIGSTOP cannot be caught.
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::vector<int> ending_signals() {
    std::vector<int> signals(std::begin(kNamed), std::end(kNamed));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
    return signals;
}

std::vector<int> caught_signals() {
    std::vector<int> signals = ending_signals();
    signals.insert(signals.end(), std::begin(kFaults), std::end(kFaults));
    signals.insert(signals.end(), std::begin(kStops), std::end(kStops));
    return signals;
}

volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_count = 0;
volatile sig_atomic_t g_group = 0;
int g_pipe[2] = {-1, -1};
bool g_installed = false;
// What each fault did before powerhost caught it: the default, or a sanitizer's handler.
struct sigaction g_fault_actions[std::size(kFaults)];
std::atomic<std::int64_t> g_stopped_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "a signal handler adds to it");

// Everything below runs in the handler, which may have interrupted any
// code of powerhost's: async-signal-safe system calls and plain code only,
// no allocation, no lock, no stdio.

std::int64_t monotonic_ns() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

template <std::size_t N>
int index_in(const int (&signals)[N], int signal) {
    for (std::size_t i = 0; i < N; ++i) {
        if (signals[i] == signal) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// kill and tgkill tell the sender truly (si_code 0 and SI_TKILL); sigqueue's
// sender may claim any number; the kernel's own signals have si_code above 0.
bool sender_told_truly(const siginfo_t& info) { return info.si_code == SI_USER || info.si_code == SI_TKILL; }

bool sent_by_another_process(const siginfo_t& info) {
    return info.si_code <= 0 && !(sender_told_truly(info) && info.si_pid == getpid());
}

// The parent of pid, as /proc/PID/stat tells; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    char path[32] = "/proc/";
    std::size_t at = 6;
    char digits[12];
    std::size_t count = 0;
    for (auto value = static_cast<unsigned>(pid); count == 0 || value > 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0) {
        path[at++] = digits[--count];
    }
    for (const char c : "/stat") {
        path[at++] = c;
    }
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // "pid (name) state ppid ...": the name (15 bytes at most) may hold
    // spaces and parentheses, so the last ')' ends it.
    char text[128];
    const long got = syscall(SYS_read, fd, text, sizeof text);
    (void)syscall(SYS_close, fd);
    long close = -1;
    for (long i = 0; i < got; ++i) {
        close = text[i] == ')' ? i : close;
    }
    pid_t parent = 0;
    for (long i = close + 4; close >= 0 && i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        parent = parent * 10 + (text[i] - '0');
    }
    return parent;
}

// Whether pid is one of the module's processes: every process the module
// starts stays below powerhost, which is their subreaper.
bool below_powerhost(pid_t pid) {
    const pid_t self = getpid();
    for (int depth = 0; depth < 4096 && pid > 0 && pid != self; ++depth) {
        pid = parent_of(pid);
        if (pid == self) {
            return true;
        }
    }
    return false;
}

// A stop from the terminal (the kernel's), or one a user sent with kill, is
// job control; one that the module's processes sent, or one whose sender
// cannot be known, is not.
bool job_control(const siginfo_t& info) {
    return info.si_code > 0 || (sender_told_truly(info) && !below_powerhost(info.si_pid));
}

void end_run(int signal) {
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
}

// A fault of powerhost's own: the action it had before is put back, and the
// signal is queued again with what the kernel told, to be delivered by that
// action once the handler returns, as if powerhost had never caught it.
void crash_as_before(int signal, int fault, siginfo_t* info) {
    (void)sigaction(signal, &g_fault_actions[fault], nullptr);
    if (syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), signal, info) != 0) {
        (void)raise(signal);
    }
}

// The module's processes first, so that none of them goes on writing while
// the user believes the run is stopped; then powerhost, by the signal's own
// default action, so that the shell tells the stop as any other. In a process
// group no shell controls (an orphaned one) the kernel drops it and nothing
// stops. Here again once continued: the module's processes go on too.
void stop_with_module(int signal) {
    const auto group = static_cast<pid_t>(g_group);
    if (group > 0) {
        (void)kill(-group, SIGSTOP);
    }
    struct sigaction caught {};
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    (void)sigaction(signal, &by_default, &caught);
    const std::int64_t before = monotonic_ns();
    (void)kill(getpid(), signal);
    sigset_t only;
    (void)sigemptyset(&only);
    (void)sigaddset(&only, signal);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    g_stopped_ns.fetch_add(monotonic_ns() - before);
    (void)sigaction(signal, &caught, nullptr);
    if (group > 0) {
        (void)kill(-group, SIGCONT);
    }
}

void on_signal(int signal, siginfo_t* info, void* /*context*/) {
    const int saved = errno;
    if (const int fault = index_in(kFaults, signal); fault >= 0 && !sent_by_another_process(*info)) {
        crash_as_before(signal, fault, info);
    } else if (index_in(kStops, signal) >= 0 && job_control(*info)) {
        stop_with_module(signal);
    } else {
        end_run(signal);
    }
    errno = saved;
}

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : caught_signals()) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

const char* catch_end_signals() {
    if (g_installed) {
        return nullptr;
    }
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return "cannot make a pipe for signals";
    }
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write that waits on a stuck standard output returns,
    // and powerhost can give it up at a second signal.
    action.sa_flags = SA_SIGINFO;
    for (const int signal : ending_signals()) {
        if (sigaction(signal, &action, nullptr) != 0) {
            return "cannot catch signals";
        }
    }
    for (std::size_t i = 0; i < std::size(kFaults); ++i) {
        if (sigaction(kFaults[i], &action, &g_fault_actions[i]) != 0) {
            return "cannot catch signals";
        }
        // Ignored, a fault would still end powerhost: it gets the default.
        if ((g_fault_actions[i].sa_flags & SA_SIGINFO) == 0 && g_fault_actions[i].sa_handler == SIG_IGN) {
            g_fault_actions[i].sa_handler = SIG_DFL;
        }
    }
    // A stop interrupts nothing: powerhost goes on where it was.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (const int signal : kStops) {
        if (sigaction(signal, &action, nullptr) != 0) {
            return "cannot catch signals";
        }
    }
    g_installed = true;
    return nullptr;
}

void kill_on_end_signal(pid_t group) { g_group = group; }

int end_signal() { return g_caught; }

int end_signals_caught() { return g_count; }

int end_signal_fd() { return g_pipe[0]; }

std::int64_t stopped_ns() { return g_stopped_ns.load(); }

sigset_t block_end_signals() {
    const sigset_t set = caught_set();
    sigset_t previous;
    (void)sigprocmask(SIG_BLOCK, &set, &previous);
    return previous;
}

void restore_signal_mask(const sigset_t& previous) { (void)sigprocmask(SIG_SETMASK, &previous, nullptr); }

void default_end_signals() {
    for (const int signal : caught_signals()) {
        (void)::signal(signal, SIG_DFL);
    }
}

}  // namespace powerhost
