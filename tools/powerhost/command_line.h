// SPDX-License-Identifier: Apache-2.0
// powerhost's command line, parsed from the option table (option_table.h).
#ifndef TOOLS_POWERHOST_COMMAND_LINE_H
#define TOOLS_POWERHOST_COMMAND_LINE_H

#include <string>
#include <string_view>
#include <vector>

#include "tools/powerhost/options.h"

namespace powerhost {

struct ParsedCommandLine {
    Options options;
    std::string error;  // empty when the command line is good
};

// The arguments after the program name. Reads --profile files as it meets them.
ParsedCommandLine parse_command_line(const std::vector<std::string_view>& args);

}  // namespace powerhost

#endif
