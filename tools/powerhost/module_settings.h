// SPDX-License-Identifier: Apache-2.0
// What powerhost's process hands the module's program as it starts: the
// run's settings that the module's process uses and the script as it was
// read, as bytes down a pipe. One encoder and one decoder, so
// that both programs agree on the layout; powerhost's process decides
// everything, and the module's process only follows.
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
    ScriptSource script;
    // The report's line on a module's process without its sandbox, why;
    // empty when it has one.
    std::string sandbox_off;
};

std::string encode_settings(const Options& options, const ScriptSource& script, std::string_view sandbox_off);
// Nothing when the bytes are not settings encode_settings wrote.
std::optional<ModuleSettings> decode_settings(std::string_view bytes);

}  // namespace powerhost

#endif
