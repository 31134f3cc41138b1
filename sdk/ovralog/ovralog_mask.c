// SPDX-License-Identifier: Apache-2.0
// Stand-in for the maker's log library: the mask follows the platform log
// library's per-tag loggability, so the usual log-level controls apply.
#include <android/log.h>
#include <ovralog/ovralog.h>

// The cache is written by the atomic store below, which the const check misses.
// NOLINTNEXTLINE(readability-non-const-parameter)
int __ovralog_init_mask(const char* tag, int selector, int8_t* cache) {
    (void)selector;
    int mask = 0;
    for (int priority = ANDROID_LOG_VERBOSE; priority <= ANDROID_LOG_FATAL; ++priority) {
        if (__android_log_is_loggable(priority, tag, ANDROID_LOG_INFO)) {
            mask |= OVRALOG_MASK_BIT(priority);
        }
    }
    if (cache != 0) {
        __atomic_store_n(cache, (int8_t)mask, __ATOMIC_RELAXED);
    }
    return mask;
}
