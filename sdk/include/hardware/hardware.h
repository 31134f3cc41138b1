// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the platform's hardware module header: the common
// module record that every hardware module exports as HMI.
#ifndef SDK_HARDWARE_HARDWARE_H
#define SDK_HARDWARE_HARDWARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 'H' 'W' 'M' 'T', first letter in the most significant byte.
#define HARDWARE_MAKE_TAG(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))
#define HARDWARE_MODULE_TAG HARDWARE_MAKE_TAG('H', 'W', 'M', 'T')

#define HARDWARE_MAKE_API_VERSION(major, minor) ((uint16_t)((((major)&0xff) << 8) | ((minor)&0xff)))
#define HARDWARE_HAL_API_VERSION HARDWARE_MAKE_API_VERSION(1, 0)

// The name of the exported module record.
#define HAL_MODULE_INFO_SYM HMI
#define HAL_MODULE_INFO_SYM_AS_STR "HMI"

struct hw_module_t;
struct hw_device_t;

typedef struct hw_module_methods_t {
    int (*open)(const struct hw_module_t* module, const char* id, struct hw_device_t** device);
} hw_module_methods_t;

typedef struct hw_module_t {
    uint32_t tag;
    uint16_t module_api_version;
    uint16_t hal_api_version;
    const char* id;
    const char* name;
    const char* author;
    struct hw_module_methods_t* methods;
    void* dso;  // written by the loader after dlopen
    uintptr_t reserved[32 - 7];
} hw_module_t;

#if UINTPTR_MAX == 0xffffffffu
#ifdef __cplusplus
static_assert(sizeof(hw_module_t) == 128, "hw_module_t must be 128 bytes with 32-bit pointers");
#else
_Static_assert(sizeof(hw_module_t) == 128, "hw_module_t must be 128 bytes with 32-bit pointers");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif
