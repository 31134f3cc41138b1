// SPDX-License-Identifier: Apache-2.0
// The module file as powerhost checks it before anything loads it: what it
// is, its ELF header, and whether its segments lie inside it. Reads the file
// only; nothing of the module runs.
#ifndef TOOLS_POWERHOST_MODULE_FILE_H
#define TOOLS_POWERHOST_MODULE_FILE_H

#include <string>

namespace powerhost {

// dlopen searches the library path for a bare name; the platform always
// passes a path, so a bare name is the file in the current folder. Both
// processes name the file so: one checks it, the other loads it.
inline std::string module_load_path(const std::string& given) {
    return given.find('/') == std::string::npos ? "./" + given : given;
}

// Why the file cannot be a module for this machine; empty when dlopen may try.
std::string module_file_error(const std::string& path);

}  // namespace powerhost

#endif
