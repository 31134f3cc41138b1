// SPDX-License-Identifier: Apache-2.0
// Loads a power module as the platform's loader does: dlopen with RTLD_NOW,
// find HMI, check the tag, the id and the API version, write the handle into
// dso. Each way this can fail gets a message of its own. Runs in the module's
// own process: the module's code runs here.
#ifndef TOOLS_POWERHOST_LOADER_H
#define TOOLS_POWERHOST_LOADER_H

#include <hardware/power.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/powerhost/stage.h"

namespace powerhost {

struct Module {
    std::string path;
    void* handle = nullptr;
    power_module_t* hmi = nullptr;
    // Exported beside the record; null when the module does not export them.
    void (*touch_boost)(std::uint32_t) = nullptr;
    void (*set_interactive)(power_module_t*, int) = nullptr;
};

struct LoadResult {
    std::optional<Module> module;
    std::string error;  // one line, without the file name
    // Loaded, then refused: the caller unloads it, so that its destructors
    // run where a crash in them is told as such.
    void* refused_handle = nullptr;
};

// Power module API versions powerhost drives: 0.2 (the one with setInteractive)
// and the later 0.x ones, whose extra slots it does not call.
bool supported_api_version(std::uint16_t version);

// The file passed module_file_error already. enter is told each stage as it
// begins.
LoadResult load_module(const std::string& given, const std::function<void(Stage)>& enter);

}  // namespace powerhost

#endif
