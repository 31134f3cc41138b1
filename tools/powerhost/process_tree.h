// SPDX-License-Identifier: Apache-2.0
// The module's process and every process it starts, ended with the run. The
// module's process leads a process group of its own, which a terminal's
// Ctrl-C does not reach (powerhost takes it and ends the run); powerhost is
// the subreaper of all of them, so that a process that leaves the group
// (setsid) comes back to powerhost once its parent is gone, and is ended too.
// Without a pid namespace of their own nothing but these rounds ends them,
// and a chain that stays a round ahead (each process starts the next and
// ends) could hold powerhost for ever: the rounds are bounded in number and
// in time, and a run that meets the bound says so.
#ifndef TOOLS_POWERHOST_PROCESS_TREE_H
#define TOOLS_POWERHOST_PROCESS_TREE_H

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace powerhost {

// The bound: rounds of killing and reaping, and their time in all. A
// generation of an ordinary tree ends in a round, and its children come back
// for the next: a few rounds end any tree that does not run from them.
constexpr int kMostEndRounds = 100;
constexpr std::int64_t kMostEndNs = 2000000000;

// How ending them went: all ended, or some still came back to powerhost
// when it gave up.
struct TreeEnd {
    bool all_ended = true;
    int rounds = 0;
    std::int64_t elapsed_ns = 0;
};

// Before fork, in powerhost's process; false when the kernel refused.
bool become_subreaper();
// In the module's process first, and in powerhost's for the same child, so
// that neither has to wait for the other.
void lead_own_group();
void put_in_own_group(pid_t child);

// The rounds and their bound, apart from the processes they end, so that a
// test can run them on a clock of its own. `round` kills what came back to
// powerhost and reaps it by the deadline, and tells whether any had come;
// `any_left`, once the rounds gave up, whether any still has.
struct Rounds {
    std::function<std::int64_t()> now;  // CLOCK_MONOTONIC, in nanoseconds
    std::function<bool(std::int64_t deadline)> round;
    std::function<bool()> any_left;
};
// Rounds until one finds none, kMostEndRounds of them, or kMostEndNs after
// `began`, whichever comes first.
TreeEnd end_in_rounds(std::int64_t began, const Rounds& rounds);

class ProcessTree {
public:
    explicit ProcessTree(pid_t leader) : leader_(leader) {}
    ~ProcessTree() { end(); }
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Kills the group and every process that came back to powerhost, until
    // none is left or the bound is met, and reaps them, the leader included.
    // Once ended, it tells the same again.
    TreeEnd end();

private:
    pid_t leader_;
    bool ended_ = false;
    TreeEnd result_;
};

}  // namespace powerhost

#endif
