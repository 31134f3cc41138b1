// Where the events come from: -e arguments first, then the script file or
// standard input, each line parsed and named for messages.
#ifndef TOOLS_POWERHOST_SCRIPT_SOURCE_H
#define TOOLS_POWERHOST_SCRIPT_SOURCE_H

#include <string>
#include <vector>

#include "tools/powerhost/options.h"
#include "tools/powerhost/script.h"

namespace powerhost {

struct ScriptLine {
    std::string origin;  // "demo.script:3", "stdin:2", "-e 1"
    std::string text;
    ParsedLine parsed;
};

struct ScriptLines {
    std::vector<ScriptLine> lines;
    std::string error;  // the script file could not be read
};

// Reads standard input to its end for "-".
ScriptLines read_script_lines(const Options& options);

}  // namespace powerhost

#endif
