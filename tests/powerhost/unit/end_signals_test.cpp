// SPDX-License-Identifier: Apache-2.0
// The handler of the signals powerhost's process catches, each case in a
// process of its own: a fault of powerhost's own still ends the process by
// that fault, as it would without the handler, and the handler gives errno
// back as it found it, also once the pipe it writes to is full.
#include "tools/powerhost/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

constexpr int kHung = -1;

// How `body` ends a process of its own with the signals caught: its exit
// status, 128 and the signal that ended it, or kHung after 20 s. The faults
// have their default action first, as a sanitizer's would report them.
int ending_of(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
            (void)signal(fault, SIG_DFL);
        }
        if (powerhost::catch_end_signals() != nullptr) {
            _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    for (int waited_ms = 0; waitpid(child, &status, WNOHANG) == 0; waited_ms += 10) {
        if (waited_ms >= 20000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return kHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Not instrumented: a sanitizer would tell the fault before the signal does.
__attribute__((no_sanitize("address", "undefined"))) int write_through_nowhere() {
    static int* volatile nowhere =
        reinterpret_cast<int*>(std::uintptr_t{16});  // NOLINT(performance-no-int-to-ptr)
    *nowhere = 1;
    return 0;
}

int abort_here() { std::abort(); }

int kill_self_with_bus_error() {
    kill(getpid(), SIGBUS);
    return 0;
}

TEST(EndSignalsTest, AFaultOfPowerhostsOwnEndsItByThatFault) {
    struct FaultCase {
        const char* name;
        std::function<int()> body;
        int signal;
    };
    for (const FaultCase& c : {FaultCase{"a write through a wild pointer", write_through_nowhere, SIGSEGV},
                               {"abort()", abort_here, SIGABRT},
                               {"a bus error it sent itself", kill_self_with_bus_error, SIGBUS}}) {
        EXPECT_EQ(ending_of(c.body), 128 + c.signal) << c.name << " (a hang shows as " << kHung << ")";
    }
}

TEST(EndSignalsTest, TheHandlerGivesErrnoBackAlsoOnceItsPipeIsFull) {
    const auto body = [] {
        // Each signal caught writes a byte to the pipe, which nobody reads.
        int queued = -1;
        for (int before = -2; queued != before;) {
            before = queued;
            for (int i = 0; i < 1024; ++i) {
                (void)raise(SIGUSR1);
            }
            if (ioctl(powerhost::end_signal_fd(), FIONREAD, &queued) != 0) {
                return 2;
            }
        }
        errno = ENOSPC;
        (void)raise(SIGUSR1);
        return errno == ENOSPC ? 0 : 1;
    };
    EXPECT_EQ(ending_of(body), 0) << "errno changed in the handler";
}

}  // namespace
