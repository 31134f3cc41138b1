// SPDX-License-Identifier: Apache-2.0
// How a device change reaches the device: the simulated one in memory, or
// the kernel device through its control file.
#ifndef TOOLS_POWERHOST_DEVICE_CONTROL_H
#define TOOLS_POWERHOST_DEVICE_CONTROL_H

#include <string>

#include "tools/powerhost/profile.h"

namespace powerhost {

struct DeviceControl {
    bool simulate = false;
    std::string control_file;  // real device: takes "PATH STATE" lines
};

// Empty when the device took the setting, otherwise why not.
std::string apply_device_setting(const DeviceControl& control, const NodeSetting& setting);

}  // namespace powerhost

#endif
