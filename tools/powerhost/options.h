// SPDX-License-Identifier: Apache-2.0
// What one run is to do, as its command line (command_line.h) set it.
#ifndef TOOLS_POWERHOST_OPTIONS_H
#define TOOLS_POWERHOST_OPTIONS_H

#include <string>
#include <vector>

#include "tools/powerhost/profile.h"

namespace powerhost {

// --sandbox: whether the module's process runs in a sandbox of its own.
enum class SandboxUse {
    automatic,  // where the machine allows one, and without it otherwise, saying so
    always,     // or the run is refused
    never,
};

struct Options {
    std::string module;
    bool has_script = false;
    std::string script;               // "-": standard input
    std::vector<std::string> events;  // from -e, run before the script's
    bool simulate = false;
    std::vector<NodeSetting> profile;  // over the default device, in order
    std::vector<std::string> profile_files;
    bool implicit_init = true;
    int log_priority = 4;  // ANDROID_LOG_INFO
    bool fixed_stamps = false;
    std::string store_trace;     // with --simulate: where the store trace goes
    std::string device_control;  // real device: where device changes write
    double timeout = 0;          // seconds a stage of the run may take; 0: no limit
    SandboxUse sandbox = SandboxUse::automatic;
    bool help = false;
    bool version = false;
    bool operator==(const Options&) const = default;
};

}  // namespace powerhost

#endif
