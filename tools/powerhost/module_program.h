// SPDX-License-Identifier: Apache-2.0
// The module's program as powerhost's process starts it: its file's name,
// and the descriptors it is handed besides its standard streams. It takes
// nothing else of powerhost's: its settings come down a pipe.
#ifndef TOOLS_POWERHOST_MODULE_PROGRAM_H
#define TOOLS_POWERHOST_MODULE_PROGRAM_H

namespace powerhost {

inline constexpr char kModuleProgram[] = "powerhost-module";
// Given this alone, it prints its memory map and ends: the files the module's
// process has mapped before the module is loaded, which --store-trace must
// not overwrite.
inline constexpr char kMapsArgument[] = "--maps";

// The report stream's memory and its doorbell, and the pipe its settings
// come down (module_settings.h).
inline constexpr int kStreamMemoryFd = 3;
inline constexpr int kDoorbellFd = 4;
inline constexpr int kSettingsFd = 5;

}  // namespace powerhost

#endif
