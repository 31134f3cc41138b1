// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the platform's power module header: the power module
// record (common header plus seven operation slots), the hint values and the
// types of the optional slots.
#ifndef SDK_HARDWARE_POWER_H
#define SDK_HARDWARE_POWER_H

#include <hardware/hardware.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_MODULE_API_VERSION_0_2 HARDWARE_MAKE_API_VERSION(0, 2)
#define POWER_HARDWARE_MODULE_ID "power"

// The hint values the power service passes to powerHint. The service may pass
// values beyond these; a module ignores what it does not know.
typedef enum {
    POWER_HINT_VSYNC = 0x00000001,
    POWER_HINT_INTERACTION = 0x00000002,
    POWER_HINT_VIDEO_ENCODE = 0x00000003,
    POWER_HINT_VIDEO_DECODE = 0x00000004,
    POWER_HINT_LOW_POWER = 0x00000005,
    POWER_HINT_SUSTAINED_PERFORMANCE = 0x00000006,
    POWER_HINT_VR_MODE = 0x00000007,
    POWER_HINT_LAUNCH = 0x00000008,
    POWER_HINT_DISABLE_TOUCH = 0x00000009,
} power_hint_t;

// Features the service may switch through setFeature.
typedef enum {
    POWER_FEATURE_DOUBLE_TAP_TO_WAKE = 0x00000001,
} feature_t;

// One voter of a platform sleep state and the time it has held the state off.
typedef struct {
    char* name;
    uint64_t total_time_in_msec;
} power_state_voter_t;

// A platform-wide low power state, with its voters.
typedef struct {
    char* name;
    uint64_t residency_in_msec_since_boot;
    uint64_t total_transitions;
    bool supported_only_in_suspend;
    uint32_t number_of_voters;
    power_state_voter_t* voters;
} power_state_platform_sleep_state_t;

typedef struct power_module {
    struct hw_module_t common;
    void (*init)(struct power_module* module);
    void (*setInteractive)(struct power_module* module, int on);
    void (*powerHint)(struct power_module* module, power_hint_t hint, void* data);
    // Slots 4 to 7: optional, null where a module does not offer them.
    void (*setFeature)(struct power_module* module, feature_t feature, int state);
    int (*get_platform_low_power_stats)(struct power_module* module,
                                        power_state_platform_sleep_state_t* list);
    ssize_t (*get_number_of_platform_modes)(struct power_module* module);
    int (*get_voter_list)(struct power_module* module, size_t* voter);
} power_module_t;

#ifdef __cplusplus
#define POWER_STATIC_ASSERT static_assert
#else
#define POWER_STATIC_ASSERT _Static_assert
#endif
POWER_STATIC_ASSERT(offsetof(power_module_t, init) == sizeof(hw_module_t),
                    "operation slots follow the common header");
#if UINTPTR_MAX == 0xffffffffu
POWER_STATIC_ASSERT(sizeof(power_module_t) == 156, "power_module_t must be 156 bytes with 32-bit pointers");
#endif
#undef POWER_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
