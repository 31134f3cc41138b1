// SPDX-License-Identifier: Apache-2.0
// Other ways to make a touch boost, measured beside the module's own.
#ifndef BENCH_ALTERNATIVES_H
#define BENCH_ALTERNATIVES_H

#include <cstdint>

namespace bench {

// The pattern of simpler power modules: open, write and close each node per
// boost. Writes the ready boost buffer, so only the pattern differs.
void open_write_close_boost();

// The module's boost with the conversion done by snprintf, on the given
// handles. Returns how many writes failed.
int snprintf_boost(int touch_boost_fd, int long_touch_boost_fd, std::uint32_t value);

}  // namespace bench

#endif
