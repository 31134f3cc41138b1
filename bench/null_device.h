// SPDX-License-Identifier: Apache-2.0
// The benchmarks' device: a private /sys/power whose nodes are /dev/null, so
// that every write the module makes costs just the system call.
#ifndef BENCH_NULL_DEVICE_H
#define BENCH_NULL_DEVICE_H

#include <string>

namespace bench {

// Enters a private mount namespace with an empty /sys/power and adds the
// frame-buffer status node and each start-up setting's node: every node
// except the two touch-boost ones. Needs root. Returns an empty string
// on success, otherwise the reason.
std::string enter_null_device();

// Adds the touch-boost and long-duration touch-boost nodes.
std::string add_boost_nodes();

}  // namespace bench

#endif
