// SPDX-License-Identifier: Apache-2.0
#include "bench/rig.h"

#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "bench/null_device.h"
#include "platform/nodes.h"

namespace bench {
namespace {

// The open call hands out the lowest free handle, so these are where the
// next three opens land.
void lowest_free_fds(int (&fds)[3]) {
    std::generate(std::begin(fds), std::end(fds), [] { return open("/dev/null", O_RDONLY | O_CLOEXEC); });
    for (int fd : fds) {
        close(fd);
    }
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// One start-up of the restarted copy must take exactly the predicted
// handles, or every power_init run would leak three of them.
std::string check_kept_fds(Rig& rig) {
    lowest_free_fds(rig.kept_fds);
    rig.restarted.init();
    for (int fd : rig.kept_fds) {
        if (!is_open(fd)) {
            return "start-up did not keep its handles where expected";
        }
        close(fd);
    }
    int again[3];
    lowest_free_fds(again);
    for (int i = 0; i < 3; ++i) {
        if (again[i] != rig.kept_fds[i]) {
            return "start-up keeps more than three handles";
        }
    }
    return {};
}

}  // namespace

std::string set_up_rig(Rig& rig) {
    if (std::string why = enter_null_device(); !why.empty()) {
        return why;
    }
    // Before the first log line of the process: the module caches the mask
    // its first line finds.
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);

    for (Module* module : {&rig.unboosted, &rig.boosted, &rig.restarted}) {
        if (std::string why = load_module_copy(*module); !why.empty()) {
            return why;
        }
    }
    rig.unboosted.init();
    if (std::string why = add_boost_nodes(); !why.empty()) {
        return why;
    }
    rig.boosted.init();

    rig.touch_boost_fd = node_open(kTouchBoostNode);
    rig.long_touch_boost_fd = node_open(kLongTouchBoostNode);
    rig.fb_status_fd = node_open(kFbStatusNode);
    if (rig.touch_boost_fd <= 0 || rig.long_touch_boost_fd <= 0 || rig.fb_status_fd <= 0) {
        return "cannot open the nodes for the floor rows";
    }
    return check_kept_fds(rig);
}

}  // namespace bench
