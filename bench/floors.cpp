#include "bench/floors.h"

#include <cstring>

#include "platform/nodes.h"

namespace bench {
namespace {

struct Setting {
    const char* path;
    const char* value;
};

constexpr Setting kSettings[] = {
    {kLaunchEventNode, "0"},     {kMediaModeNode, ""},        {kBigPerfLevelNode, "0"},
    {kBigPerfLevelNode, "2"},    {kBigPerfLevelNode, "4"},    {kBigPerfLevelNode, "6"},
    {kBigPerfLevelNode, "8"},    {kLittlePerfLevelNode, "0"}, {kLittlePerfLevelNode, "2"},
    {kLittlePerfLevelNode, "4"}, {kLittlePerfLevelNode, "6"}, {kLittlePerfLevelNode, "8"},
};

}  // namespace

void two_writes(int touch_boost_fd, int long_touch_boost_fd) {
    (void)node_write(touch_boost_fd, kBoostBuffer, sizeof kBoostBuffer);
    (void)node_write(long_touch_boost_fd, kBoostBuffer, sizeof kBoostBuffer);
}

void one_write(int fb_status_fd, int on) {
    const char state = on != 0 ? '1' : '0';
    (void)node_write(fb_status_fd, &state, 1);
}

void bare_start_up() {
    const int fb_status_fd = node_open(kFbStatusNode);
    const char* touch_boost_path = node_exists(kTouchBoostNode) ? kTouchBoostNode : kHotplugTouchBoostNode;
    const int touch_boost_fd = node_open(touch_boost_path);
    const int long_touch_boost_fd = node_open(kLongTouchBoostNode);
    for (const Setting& setting : kSettings) {
        const int fd = node_open(setting.path);
        (void)node_write(fd, setting.value, std::strlen(setting.value) + 1);
        node_close(fd);
    }
    node_close(fb_status_fd);
    node_close(touch_boost_fd);
    node_close(long_touch_boost_fd);
}

}  // namespace bench
