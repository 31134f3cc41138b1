// SPDX-License-Identifier: Apache-2.0
// The trace's text form: one line per traced call, as powerhost and the
// tests show it.
#ifndef SIM_TRACE_TEXT_H
#define SIM_TRACE_TEXT_H

#include <string>

#include "sim/call.h"

namespace sim {

// One line per call, bytes escaped, failures with their errno name, e.g.
//   write /sys/power/wait_for_fb_status "1" 1 -> 1
//   open /sys/power/loadsteer/touch_boost O_WRONLY -> -1 ENOENT
// Successful opens render as "-> fd" unless the handle is 0.
std::string render(const Call& call);
// A write as the node's store saw it, the form a kernel's trace takes too:
//   store /sys/power/loadsteer/touch_boost 30 "1\n\0..." -> -EBUSY
std::string render_store(const Call& write);
// "ENOENT" for ENOENT; the number for one without a name.
std::string errno_name(int error);

}  // namespace sim

#endif
