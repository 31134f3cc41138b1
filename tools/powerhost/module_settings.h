// SPDX-License-Identifier: Apache-2.0
// What powerhost's process hands the module's program as it starts: the
// run's settings that the module's process uses and the script as
// powerhost's process parsed it, down a pipe. One encoder and one decoder,
// so that both programs agree on the layout; powerhost's process decides
// everything, and the module's process only follows. Both ends stream: a
// script of millions of events is never held twice on either side.
#ifndef TOOLS_POWERHOST_MODULE_SETTINGS_H
#define TOOLS_POWERHOST_MODULE_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "tools/powerhost/options.h"
#include "tools/powerhost/script.h"

namespace powerhost {

struct ModuleSettings {
    // Of these the module's process reads the module, the device (simulate,
    // profile, device_control), the log (log_priority, fixed_stamps) and
    // implicit_init; nothing else is sent.
    Options options;
    Script script;
};

// Writes them down fd as they are encoded; false once the reader is gone.
bool send_settings(int fd, const Options& options, const Script& script);
// Reads them from fd to its end; nothing when what came is not what
// send_settings writes.
std::optional<ModuleSettings> receive_settings(int fd);

}  // namespace powerhost

#endif
