// SPDX-License-Identifier: Apache-2.0
#include "power/module.h"

int fb_status_fd = 0;
const char* touch_boost_path = nullptr;
int touch_boost_fd = 0;
int long_touch_boost_fd = 0;

// The record and the methods table name their fields in declaration order,
// as C99 does; every compiler of a tree takes that in C++ too, and each warns
// of it by a name of its own. Only that warning is turned off here.
#pragma GCC diagnostic push
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wc99-extensions"
#elif __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wc++20-extensions"
#else
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

namespace {
// No device to open: the host calls the operation slots directly.
hw_module_methods_t power_module_methods = {.open = nullptr};
}  // namespace

// Writable, not const: the loader writes its handle into dso after loading.
// Only the slots the module sets are named, so that the record compiles
// against any level of the platform's header; the others are null. g++
// warns about every slot a designated initialiser leaves out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
power_module_t HMI = {
    .common =
        {
            .tag = HARDWARE_MODULE_TAG,
            .module_api_version = POWER_MODULE_API_VERSION_0_2,
            .hal_api_version = HARDWARE_HAL_API_VERSION,
            .id = POWER_HARDWARE_MODULE_ID,
            .name = "TAVIK Power HAL",
            .author = "Brenmoor",
            .methods = &power_module_methods,
            .dso = nullptr,
            .reserved = {},
        },
    .init = power_init,
    .setInteractive = set_interactive,
    .powerHint = power_hint,
};
#pragma GCC diagnostic pop
