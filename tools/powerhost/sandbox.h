// SPDX-License-Identifier: Apache-2.0
// The module's process's sandbox, as bubblewrap and nsjail give one to any
// process and the platform to its own services: user, pid and mount
// namespaces of its own with /proc mounted anew, so that no process of
// powerhost's is there to see or to signal; no capabilities; no new
// privileges; and a system call filter. The user and group ids map to
// themselves, so that the module reaches its files and nodes as powerhost's
// user does. Made between fork and exec (launch.cpp), by powerhost's code.
#ifndef TOOLS_POWERHOST_SANDBOX_H
#define TOOLS_POWERHOST_SANDBOX_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace powerhost {

// A step of the sandbox, for the message that tells which one the machine refused.
enum class SandboxStep : std::uint8_t { namespaces, id_maps, proc, capabilities, no_new_privileges, filter };
std::string_view sandbox_step_text(SandboxStep step);

struct SandboxFailure {
    SandboxStep step;
    int error;  // errno
};

// In the child that makes the module's process: its own user namespace, its
// ids mapped, and mount and pid namespaces that its next children are in.
std::optional<SandboxFailure> enter_namespaces(uid_t uid, gid_t gid);

// In the module's process, inside them, before it executes the module's
// program: /proc of its own pid namespace, then nothing more it may gain.
std::optional<SandboxFailure> confine();

}  // namespace powerhost

#endif
