// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/powerhost/end_signals.h"

namespace powerhost {
namespace {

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

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool become_subreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

void lead_own_group() { (void)setpgid(0, 0); }

void put_in_own_group(pid_t child) { (void)setpgid(child, child); }

void ProcessTree::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    // Once the leader is reaped its number may name another group.
    kill_on_end_signal(0);
    // The leader is not reaped before the group is killed, so that its number
    // still names the group.
    (void)kill(-leader_, SIGKILL);
    (void)kill(leader_, SIGKILL);
    reap(leader_);
    // Each round waits for the children it killed: once they are gone, what
    // they started has come back to powerhost for the next round.
    while (true) {
        const std::vector<pid_t> children = own_children();
        if (children.empty()) {
            break;
        }
        for (const pid_t pid : children) {
            (void)kill(pid, SIGKILL);
        }
        for (const pid_t pid : children) {
            reap(pid);
        }
    }
    // Whatever /proc could not show.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace powerhost
