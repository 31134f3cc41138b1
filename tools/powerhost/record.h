// SPDX-License-Identifier: Apache-2.0
// The module record as powerhost prints it after loading.
#ifndef TOOLS_POWERHOST_RECORD_H
#define TOOLS_POWERHOST_RECORD_H

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/powerhost/loader.h"

namespace powerhost {

// 0x48574d54 "HWMT"
std::string tag_text(std::uint32_t tag);
// major.minor
std::string version_text(std::uint16_t version);

void print_record(std::ostream& out, const Module& module);

}  // namespace powerhost

#endif
