// SPDX-License-Identifier: Apache-2.0
#include "bench/floors.h"

#include <cstring>

#include "platform/nodes.h"
#include "power/init_settings.h"

namespace bench {

void two_writes(int touch_boost_fd, int long_touch_boost_fd) {
    (void)node_write(touch_boost_fd, kBoostBuffer, sizeof kBoostBuffer);
    (void)node_write(long_touch_boost_fd, kBoostBuffer, sizeof kBoostBuffer);
}

// Any nonzero value becomes the character '1'; neither a newline nor a terminator follows it.
void one_write(int fb_status_fd, int on) {
    const char state = on != 0 ? '1' : '0';
    (void)node_write(fb_status_fd, &state, 1);
}

void bare_start_up() {
    const int fb_status_fd = node_open(kFbStatusNode);
    // The existence test only chooses which path to open, so there is one open for this handle
    // either way.
    const char* touch_boost_path = node_exists(kTouchBoostNode) ? kTouchBoostNode : kHotplugTouchBoostNode;
    const int touch_boost_fd = node_open(touch_boost_path);
    const int long_touch_boost_fd = node_open(kLongTouchBoostNode);
    for (const InitSetting& setting : init_settings) {
        // The length written below takes in the string's terminator: a value of "1" goes out as 2
        // bytes.
        const int fd = node_open(setting.path);
        (void)node_write(fd, setting.value, std::strlen(setting.value) + 1);
        node_close(fd);
    }
    // These three stay open throughout the settings loop and are closed last, matching the order
    // of the power_init row.
    node_close(fb_status_fd);
    node_close(touch_boost_fd);
    node_close(long_touch_boost_fd);
}

}  // namespace bench
