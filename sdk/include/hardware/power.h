// Host stand-in for the platform's power module header: the power module
// record (common header plus seven operation slots) and the hint values.
#ifndef SDK_HARDWARE_POWER_H
#define SDK_HARDWARE_POWER_H

#include <hardware/hardware.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_MODULE_API_VERSION_0_2 HARDWARE_MAKE_API_VERSION(0, 2)
#define POWER_HARDWARE_MODULE_ID "power"

// A hint crosses the slot as a plain signed 32-bit value: hosts may pass any.
typedef int32_t power_hint_t;

enum {
    POWER_HINT_VSYNC = 0x00000001,
    POWER_HINT_INTERACTION = 0x00000002,
    POWER_HINT_VIDEO_ENCODE = 0x00000003,
    POWER_HINT_VIDEO_DECODE = 0x00000004,
    POWER_HINT_LOW_POWER = 0x00000005,
    POWER_HINT_SUSTAINED_PERFORMANCE = 0x00000006,
    POWER_HINT_VR_MODE = 0x00000007,
    POWER_HINT_LAUNCH = 0x00000008,
    POWER_HINT_DISABLE_TOUCH = 0x00000009,
};

// Slots 4 to 7 belong to later API versions; this header only reserves them.
typedef void (*power_reserved_op_t)(void);

typedef struct power_module {
    struct hw_module_t common;
    void (*init)(struct power_module* module);
    void (*setInteractive)(struct power_module* module, int on);
    void (*powerHint)(struct power_module* module, power_hint_t hint, void* data);
    power_reserved_op_t reserved_ops[4];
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
