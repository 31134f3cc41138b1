// SPDX-License-Identifier: Apache-2.0
// The kernel's power attribute nodes and the file calls the module makes on
// them. The module only ever writes; it never reads a node back.
#ifndef PLATFORM_NODES_H
#define PLATFORM_NODES_H

#include <fcntl.h>
#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

// Pointers to literals, not arrays: without C++17's inline variables an
// array would stand in every source that names it, a literal stands once in
// the built file.
constexpr const char* kFbStatusNode = "/sys/power/wait_for_fb_status";
constexpr const char* kTouchBoostNode = "/sys/power/loadsteer/touch_boost";
constexpr const char* kHotplugTouchBoostNode = "/sys/power/loadsteer/hotplug/touch_boost";
constexpr const char* kLongTouchBoostNode = "/sys/power/loadsteer/long_duration_touch_boost";
constexpr const char* kLaunchEventNode = "/sys/power/loadsteer/launch_event";
constexpr const char* kMediaModeNode = "/sys/power/loadsteer/apps/media_mode";
constexpr const char* kBigPerfLevelNode = "/sys/power/loadsteer/cluster/big/user_perf_lvl";
constexpr const char* kLittlePerfLevelNode = "/sys/power/loadsteer/cluster/little/user_perf_lvl";

// Write-only and nothing else: the kernel side expects exactly these flags,
// and the kept-open handles are deliberately inherited by the host's children.
inline int node_open(const char* path) {
    return open(path, O_WRONLY);  // NOLINT(android-cloexec-open)
}

inline bool node_exists(const char* path) { return access(path, F_OK) == 0; }

// A negative result is a failure; any count, short ones included, is done.
inline ssize_t node_write(int fd, const void* bytes, size_t count) { return write(fd, bytes, count); }

// Only for per-write nodes; the result tells nothing the module acts on.
inline void node_close(int fd) { (void)close(fd); }

#endif
