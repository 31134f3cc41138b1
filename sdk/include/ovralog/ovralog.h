// SPDX-License-Identifier: Apache-2.0
// The maker's log library: yields the log mask of a tag.
#ifndef SDK_OVRALOG_OVRALOG_H
#define SDK_OVRALOG_OVRALOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Mask bit of log priority p (2 = verbose .. 7 = fatal) is 1 << (p - 2).
#define OVRALOG_MASK_BIT(priority) (1 << ((priority)-2))

// Computes the mask of `tag`, caches it in *cache (a relaxed atomic write, so
// that racing first callers are not a data race) and returns it. The selector
// is reserved; callers pass -1.
int __ovralog_init_mask(const char* tag, int selector, int8_t* cache);

#ifdef __cplusplus
}
#endif

#endif
