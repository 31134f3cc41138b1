// SPDX-License-Identifier: Apache-2.0
// Start-up: open the three nodes written later and keep them, then apply
// the fixed settings, each through its own open, write and close.
#include <string.h>

#include "platform/log.h"
#include "platform/nodes.h"
#include "power/init_settings.h"
#include "power/module.h"

namespace {

int open_kept_node(const char* path) {
    int fd = node_open(path);
    if (fd < 0) {
        POWER_LOGE("Error opening %s %d\n", path, fd);
    }
    return fd;
}

// The value travels with its terminating NUL.
void apply_setting(const InitSetting& setting) {
    POWER_LOGI("Setting %s to %s\n", setting.path, setting.value);
    int fd = node_open(setting.path);
    if (fd < 0) {
        POWER_LOGE("Error opening %s %d\n", setting.path, fd);
        return;
    }
    if (node_write(fd, setting.value, strlen(setting.value) + 1) < 0) {
        POWER_LOGE("Error writing to %s\n", setting.path);
    }
    node_close(fd);
}

}  // namespace

void power_init(power_module_t* /*module*/) {
    POWER_LOGI("TAVIK power HAL initing.");

    fb_status_fd = open_kept_node(kFbStatusNode);
    if (fb_status_fd < 0) {
        fb_status_fd = 0;
    }

    touch_boost_path = node_exists(kTouchBoostNode) ? kTouchBoostNode : kHotplugTouchBoostNode;
    touch_boost_fd = open_kept_node(touch_boost_path);

    long_touch_boost_fd = open_kept_node(kLongTouchBoostNode);

    for (const InitSetting& setting : init_settings) {
        apply_setting(setting);
    }
}
