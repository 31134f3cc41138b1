#include "power/module.h"

int fb_status_fd = 0;
const char* touch_boost_path = nullptr;
int touch_boost_fd = 0;
int long_touch_boost_fd = 0;

namespace {
// No device to open: the host calls the operation slots directly.
hw_module_methods_t power_module_methods = {.open = nullptr};
}  // namespace

// Writable, not const: the loader stores its handle in dso after loading.
// Only the slots the module sets are named, so that the record compiles
// against any level of the platform's header; the others are null. g++
// warns about every slot a designated initialiser leaves out.
#pragma GCC diagnostic push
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
