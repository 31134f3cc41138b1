// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "tools/powerhost/end_signals.h"

namespace powerhost {
namespace {

// How often a killed process is looked at until it can be reaped.
constexpr long kReapPollNs = 100000;

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The processes whose parent is this one, as /proc tells: a process that
// came back to powerhost is found here, wherever its group is.
std::vector<pid_t> own_children() {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    const pid_t self = getpid();
    // cppcheck-suppress readdirCalled ; one thread reads it, and readdir_r is deprecated
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        std::getline(stat, text);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 > text.size()) {
            continue;
        }
        const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
        if (parent == self) {
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

// Reaped once it has ended; false when the deadline came first (a process
// in an uninterruptible wait, say, ends only when the kernel lets it).
bool reaped_by(pid_t pid, std::int64_t deadline) {
    while (true) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) {
            return true;
        }
        if (now_ns() >= deadline) {
            return false;
        }
        const timespec pause{0, kReapPollNs};
        (void)nanosleep(&pause, nullptr);
    }
}

// A round: every process that came back to powerhost killed, and waited
// for, so that what they started has come back for the next round.
bool kill_round(std::int64_t deadline) {
    const std::vector<pid_t> children = own_children();
    for (const pid_t pid : children) {
        (void)kill(pid, SIGKILL);
    }
    for (const pid_t pid : children) {
        (void)reaped_by(pid, deadline);
    }
    return !children.empty();
}

}  // namespace

bool become_subreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

void lead_own_group() { (void)setpgid(0, 0); }

void put_in_own_group(pid_t child) { (void)setpgid(child, child); }

TreeEnd end_in_rounds(std::int64_t began, const Rounds& rounds) {
    const std::int64_t deadline = began + kMostEndNs;
    int done = 0;
    bool all_ended = false;
    for (; done < kMostEndRounds && rounds.now() < deadline; ++done) {
        if (!rounds.round(deadline)) {
            all_ended = true;
            break;
        }
    }
    // Given up: a chain that runs on still has a process come back, alive
    // or ended, whatever the last round found.
    all_ended = all_ended || !rounds.any_left();
    return {all_ended, done, rounds.now() - began};
}

TreeEnd ProcessTree::end() {
    if (ended_) {
        return result_;
    }
    ended_ = true;
    // Once the leader is reaped its number may name another group.
    kill_on_end_signal(0);
    const std::int64_t began = now_ns();
    // The group first, at once, so that none of its members goes on while
    // the rounds find them one generation at a time. The leader is not
    // reaped before, so that its number still names the group.
    (void)kill(-leader_, SIGKILL);
    (void)kill(leader_, SIGKILL);
    (void)reaped_by(leader_, began + kMostEndNs);
    result_ = end_in_rounds(began, {now_ns, kill_round, [] { return !own_children().empty(); }});
    // Whatever /proc could not show.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return result_;
}

}  // namespace powerhost
