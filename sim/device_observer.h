// SPDX-License-Identifier: Apache-2.0
// What the simulated device tells as it runs, in place of keeping a trace.
#ifndef SIM_DEVICE_OBSERVER_H
#define SIM_DEVICE_OBSERVER_H

#include <string>

#include "sim/call.h"
#include "sim/node.h"

namespace sim {

// Told of every call and node change as it happens, in trace order. Called
// with the device's lock held: it must not call back into the device.
class DeviceObserver {
public:
    virtual void traced(const Call& call) = 0;
    // The node as it is now; null when it was removed.
    virtual void node_changed(const std::string& path, const Node* node) = 0;

protected:
    ~DeviceObserver() = default;
};

}  // namespace sim

#endif
