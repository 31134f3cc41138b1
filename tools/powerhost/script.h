// SPDX-License-Identifier: Apache-2.0
// Where the events come from: -e arguments first, then the script file or
// standard input. Kept compact, a few dozen bytes an event, so that a script
// of millions of events fits: the file's text once, and each event parsed.
#ifndef TOOLS_POWERHOST_SCRIPT_H
#define TOOLS_POWERHOST_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/powerhost/options.h"
#include "tools/powerhost/script_line.h"

namespace powerhost {

struct ScriptItem {
    Event event;
    std::uint32_t line = 0;  // from 1: the -e's number, or the file's line
    bool from_file = false;
};

// The first line that does not parse, and how many events come before it.
struct MalformedLine {
    std::size_t index = 0;
    std::string origin;
    std::string text;
    std::string error;
};

// Where a script's lines come from, as read: the -e lines, then the file's
// text. The module's process gets the same with the same events, so that an
// event's index names one line on both sides.
struct ScriptSource {
    std::vector<std::string> command_line;
    bool has_file = false;
    std::string file_name;  // as labels show it: escaped, or "stdin"
    std::string file_text;
};

class Script {
public:
    std::vector<ScriptItem> items;  // blank and comment lines left out
    std::optional<MalformedLine> malformed;
    std::string error;  // the script file could not be read

    // "demo.script:3", "stdin:2", "-e 1"
    std::string origin(const ScriptItem& item) const;
    // The line as it was written.
    std::string text(const ScriptItem& item) const;
    // "boost 1  [-e 1]": the event and where it came from. kImplicitInit
    // names the init powerhost adds.
    std::string label(std::uint32_t index) const;
    bool has_init() const;
    const ScriptSource& source() const { return source_; }

    friend Script read_script(const Options& options);
    friend Script parse_script(ScriptSource source);
    friend Script script_of(ScriptSource source, std::vector<ScriptItem> items,
                            std::optional<MalformedLine> malformed);

private:
    ScriptSource source_;
};

// Reads standard input to its end for "-".
Script read_script(const Options& options);
// The script of lines already read.
Script parse_script(ScriptSource source);
// The script as parsed already, in powerhost's process: the module's process
// takes it as it is rather than parse every line again.
Script script_of(ScriptSource source, std::vector<ScriptItem> items, std::optional<MalformedLine> malformed);

}  // namespace powerhost

#endif
