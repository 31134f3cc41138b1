// Start-up: open the three nodes written later and keep them, then apply
// the fixed settings, each through its own open, write and close.
#include <string.h>

#include "platform/log.h"
#include "platform/nodes.h"
#include "power/module.h"

namespace {

struct Setting {
    const char* path;
    const char* value;
};

constexpr Setting init_settings[] = {
    {kLaunchEventNode, "0"},     {kMediaModeNode, ""},        {kBigPerfLevelNode, "0"},
    {kBigPerfLevelNode, "2"},    {kBigPerfLevelNode, "4"},    {kBigPerfLevelNode, "6"},
    {kBigPerfLevelNode, "8"},    {kLittlePerfLevelNode, "0"}, {kLittlePerfLevelNode, "2"},
    {kLittlePerfLevelNode, "4"}, {kLittlePerfLevelNode, "6"}, {kLittlePerfLevelNode, "8"},
};

int open_kept_node(const char* path) {
    int fd = node_open(path);
    if (fd < 0) {
        POWER_LOGE("Error opening %s %d\n", path, fd);
    }
    return fd;
}

// The value travels with its terminating NUL.
void apply_setting(const Setting& setting) {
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

    for (const Setting& setting : init_settings) {
        apply_setting(setting);
    }
}
