// SPDX-License-Identifier: Apache-2.0
// The measured operations, one table for every measuring program: the module's
// operations, the floors they are held against, and the alternatives.
#ifndef BENCH_OPERATIONS_H
#define BENCH_OPERATIONS_H

#include <span>

#include "bench/rig.h"

namespace bench {

struct Operation {
    const char* name;
    void (*run)(Rig& rig);
    // The operation that is this one's least possible cost; null for floors.
    const char* floor;
    // System calls per run.
    int system_calls;
    // The largest ratio to the floor that meets the target; 0 for none.
    double target_ratio;
    // Start-ups: run a hundredth as often as the others.
    bool start_up;
    // One line for the legend.
    const char* what;
};

// One operation held against another one's cost, rather than a floor's.
struct Comparison {
    const char* faster;
    const char* slower;
    // The least speed-up that meets the target.
    double target_speedup;
};

std::span<const Operation> operations();
std::span<const Comparison> comparisons();

}  // namespace bench

#endif
