// SPDX-License-Identifier: Apache-2.0
// The log gate: every line of the module passes the tag's cached log mask
// before it reaches the platform log.
#ifndef PLATFORM_LOG_H
#define PLATFORM_LOG_H

#include <android/log.h>
#include <ovralog/ovralog.h>
#include <stdint.h>

// A pointer, not an array, for the reason given in platform/nodes.h.
constexpr const char* kLogTag = "TAVIK PowerHAL";
constexpr int kInfoBit = OVRALOG_MASK_BIT(ANDROID_LOG_INFO);    // 0x04
constexpr int kErrorBit = OVRALOG_MASK_BIT(ANDROID_LOG_ERROR);  // 0x10

// Negative until the mask library has cached the tag's mask in it.
extern int8_t log_mask;

// Whether lines enabled by `bit` are printed. Asks the mask library while the
// cache is still negative; the cache is read and written with relaxed atomics
// because the first lines of a process may race in several threads.
inline bool log_gate(int bit) {
    // The sign carries over on purpose: negative means not cached yet.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
    int mask = __atomic_load_n(&log_mask, __ATOMIC_RELAXED);
    if (mask < 0) {
        mask = __ovralog_init_mask(kLogTag, -1, &log_mask);
    }
    return (mask & bit) != 0;
}

#define POWER_LOG(priority, bit, ...)                              \
    do {                                                           \
        if (log_gate(bit)) {                                       \
            __android_log_print((priority), kLogTag, __VA_ARGS__); \
        }                                                          \
    } while (0)

#define POWER_LOGI(...) POWER_LOG(ANDROID_LOG_INFO, kInfoBit, __VA_ARGS__)
#define POWER_LOGE(...) POWER_LOG(ANDROID_LOG_ERROR, kErrorBit, __VA_ARGS__)

#endif
