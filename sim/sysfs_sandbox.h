// SPDX-License-Identifier: Apache-2.0
// A private /sys/power for programs that want the module to write real files:
// a mount namespace of the process's own with a tmpfs over /sys/power.
#ifndef SIM_SYSFS_SANDBOX_H
#define SIM_SYSFS_SANDBOX_H

#include <string>

namespace sim {

// Moves the calling (single-threaded) process into a private mount namespace
// and mounts an empty tmpfs at /sys/power. Returns an empty string on success,
// otherwise why it could not (no privilege, no namespaces, ...).
std::string enter_sysfs_sandbox();

// Creates an empty regular file at `path`, with its parent folders. Returns
// an empty string on success, otherwise the reason.
std::string create_file(const std::string& path);

// Binds /dev/null over an existing file, so writes cost only the system call.
std::string bind_dev_null(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace sim

#endif
