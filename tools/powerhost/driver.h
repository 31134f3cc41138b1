// Drives a loaded module with the script's events, as the platform's power
// service would call it.
#ifndef TOOLS_POWERHOST_DRIVER_H
#define TOOLS_POWERHOST_DRIVER_H

#include <ostream>
#include <string>
#include <vector>

#include "sim/fake_kernel.h"
#include "tools/powerhost/device_control.h"
#include "tools/powerhost/loader.h"
#include "tools/powerhost/script_source.h"

namespace powerhost {

// What the simulated device recorded while one event ran.
struct Step {
    std::string label;  // the event and where it came from
    std::vector<sim::Event> trace;
};

struct DriveOutcome {
    bool completed = true;       // false: a line stopped the run
    bool output_failed = false;  // out could not be flushed; nothing ran after that
    std::vector<Step> steps;
};

// First checks every line: the first that is malformed or that the module
// cannot take is reported on err and nothing runs, not even init. Otherwise
// runs init first unless an event is an init of its own (or implicit_init is
// off), then the events in order. Device events go to `device`. out is
// flushed before each call into the module, so that a crash loses nothing
// printed; a failed flush stops the run. Takes the device's trace over, step
// by step.
DriveOutcome drive(const Module& module, const DeviceControl& device, const std::vector<ScriptLine>& lines,
                   bool implicit_init, std::ostream& out, std::ostream& err);

}  // namespace powerhost

#endif
