// SPDX-License-Identifier: Apache-2.0
// The module's process and every process it starts, ended with the run. The
// module's process leads a process group of its own, which a terminal's
// Ctrl-C does not reach (powerhost takes it and ends the run); powerhost is
// the subreaper of all of them, so that a process that leaves the group
// (setsid) comes back to powerhost once its parent is gone, and is ended too.
#ifndef TOOLS_POWERHOST_PROCESS_TREE_H
#define TOOLS_POWERHOST_PROCESS_TREE_H

#include <sys/types.h>

namespace powerhost {

// Before fork, in powerhost's process; false when the kernel refused.
bool become_subreaper();
// In the module's process first, and in powerhost's for the same child, so
// that neither has to wait for the other.
void lead_own_group();
void put_in_own_group(pid_t child);

class ProcessTree {
public:
    explicit ProcessTree(pid_t leader) : leader_(leader) {}
    ~ProcessTree() { end(); }
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Kills the group and every process that came back to powerhost, until
    // none is left, and reaps them all, the leader included.
    void end();

private:
    pid_t leader_;
    bool ended_ = false;
};

}  // namespace powerhost

#endif
