// SPDX-License-Identifier: Apache-2.0
// Everything the measured operations act on, set up once per process: module
// copies in the states the rows need and the floor rows' own handles, all on
// the /dev/null nodes of a private /sys/power, with the module's log lines
// masked off.
#ifndef BENCH_RIG_H
#define BENCH_RIG_H

#include <string>

#include "bench/module_copy.h"

namespace bench {

struct Rig {
    // Started with every node present: its kept handles are /dev/null.
    Module boosted;
    // Started before the touch-boost nodes existed: a boost only reaches the
    // long-duration error line, and that line is masked off.
    Module unboosted;
    // Started again by every power_init run.
    Module restarted;

    // Opened on the same nodes with the module's own call, for the floors.
    int touch_boost_fd = -1;
    int long_touch_boost_fd = -1;
    int fb_status_fd = -1;

    // Where a start-up puts its three kept handles: the lowest free ones.
    int kept_fds[3] = {-1, -1, -1};

    // Flipped by each interactive-state write, module and floor alike.
    int interactive = 0;
};

// Needs root and a single-threaded process. Returns an empty string on
// success, otherwise why the rig could not be built.
std::string set_up_rig(Rig& rig);

}  // namespace bench

#endif
