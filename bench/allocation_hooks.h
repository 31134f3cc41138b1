// SPDX-License-Identifier: Apache-2.0
// Counts calls of malloc and its friends made anywhere in the process while
// counting is on, and how many of them came straight from a watched address
// range (a loaded module's mapping). Link allocation_hooks.c into the
// executable itself, so that its definitions come ahead of the C library's.
#ifndef BENCH_ALLOCATION_HOOKS_H
#define BENCH_ALLOCATION_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct allocation_count {
    unsigned long calls;
    unsigned long from_watched;
};

// Calls made straight from [begin, end) count as from_watched too.
void allocation_watch(uintptr_t begin, uintptr_t end);
void allocation_counting_start(void);
struct allocation_count allocation_counting_stop(void);

#ifdef __cplusplus
}
#endif

#endif
