// SPDX-License-Identifier: Apache-2.0
// Drives a loaded module with the script's events, as the platform's power
// service would call it. Runs in the module's own process.
#ifndef TOOLS_POWERHOST_DRIVER_H
#define TOOLS_POWERHOST_DRIVER_H

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/powerhost/device_control.h"
#include "tools/powerhost/loader.h"
#include "tools/powerhost/script.h"
#include "tools/powerhost/stage.h"

namespace powerhost {

// Told of each stage the driver enters: an event, or the gap after it.
class StageSink {
public:
    virtual void enter(Stage stage, std::uint32_t event) = 0;

protected:
    ~StageSink() = default;
};

struct DriveOutcome {
    std::string refused;  // the line that stopped the run, and why; empty when every event ran
};

// First checks every line: the first that is malformed or that the module
// cannot take stops the run and nothing runs, not even init. Otherwise runs
// init first unless an event is an init of its own (or implicit_init is off),
// then the events in order. Device changes go to `device`. out is flushed
// before each call into the module, so that a crash loses nothing printed.
DriveOutcome drive(const Module& module, const DeviceControl& device, const Script& script,
                   bool implicit_init, std::ostream& out, StageSink& stages);

}  // namespace powerhost

#endif
