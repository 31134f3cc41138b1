// SPDX-License-Identifier: Apache-2.0
#include "bench/alternatives.h"

#include <cstdio>

#include "bench/floors.h"
#include "platform/nodes.h"

namespace bench {
namespace {

// A node that cannot be opened is skipped silently, and the other node is still tried.
void open_write_close(const char* path) {
    const int fd = node_open(path);
    if (fd < 0) {
        return;
    }
    (void)node_write(fd, kBoostBuffer, sizeof kBoostBuffer);
    node_close(fd);
}

}  // namespace

void open_write_close_boost() {
    open_write_close(kTouchBoostNode);
    open_write_close(kLongTouchBoostNode);
}

int snprintf_boost(int touch_boost_fd, int long_touch_boost_fd, std::uint32_t value) {
    // The whole zero-filled buffer is written, not just the text: value 1 gives "1\n" and 28
    // zeros, the same bytes as kBoostBuffer. The longest value, 4294967295, needs 12 bytes with
    // its newline and terminator.
    char buffer[kBoostBufferSize] = {};
    (void)std::snprintf(buffer, sizeof buffer, "%u\n", value);
    int failures = 0;
    // A handle of 0 or below is passed over without counting as a failure.
    if (touch_boost_fd > 0 && node_write(touch_boost_fd, buffer, sizeof buffer) < 0) {
        ++failures;
    }
    if (long_touch_boost_fd > 0 && node_write(long_touch_boost_fd, buffer, sizeof buffer) < 0) {
        ++failures;
    }
    return failures;
}

}  // namespace bench
