// SPDX-License-Identifier: Apache-2.0
// The power module: its record, the state its operations share, and the
// operations the host reaches through the record or by name.
#ifndef POWER_MODULE_H
#define POWER_MODULE_H

#include <hardware/power.h>
#include <stdint.h>

#define POWER_EXPORT __attribute__((visibility("default")))

// Module-wide state. Written only by power_init; the other operations only
// read it. A handle of 0 means "not open"; the touch-boost handles keep a
// failed open's negative result.
extern int fb_status_fd;
extern const char* touch_boost_path;
extern int touch_boost_fd;
extern int long_touch_boost_fd;

void power_init(power_module_t* module);
void power_hint(power_module_t* module, power_hint_t hint, void* data);

extern "C" {
POWER_EXPORT extern power_module_t HMI;
POWER_EXPORT void set_interactive(power_module_t* module, int on);
POWER_EXPORT void touch_boost(uint32_t value);
}

#endif
