// SPDX-License-Identifier: Apache-2.0
// The system calls the module's operations must make, done bare: what the
// module's rows are measured against.
#ifndef BENCH_FLOORS_H
#define BENCH_FLOORS_H

#include <cstddef>

namespace bench {

// What a boost of value 1 puts on each touch-boost node: the text, then
// zeros to the full buffer size the kernel takes.
inline constexpr std::size_t kBoostBufferSize = 30;
inline constexpr char kBoostBuffer[kBoostBufferSize] = "1\n";

// Two writes of the boost buffer.
void two_writes(int touch_boost_fd, int long_touch_boost_fd);

// A one-byte interactive-state write.
void one_write(int fb_status_fd, int on);

// A start-up's system calls in the module's order: three kept opens and the
// existence test, then open, write and close for each start-up setting
// (power/init_settings.h).
// Closes the kept handles again, as the power_init row does.
void bare_start_up();

}  // namespace bench

#endif
