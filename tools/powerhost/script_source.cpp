/*
 * Gathers a run's events into one list: the -e arguments in their order, then the lines of the
 * script file or standard input. A malformed line stays in the list with its own parse error,
 * while a failed read sets the error of the whole result and still returns the -e lines.
 */
#include "tools/powerhost/script_source.h"

#include "tools/powerhost/quote.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {

ScriptLines read_script_lines(const Options& options) {
    ScriptLines script;
    for (std::size_t i = 0; i < options.events.size(); ++i) {
        script.lines.push_back(
            {"-e " + std::to_string(i + 1), options.events[i], parse_line(options.events[i])});
    }
    if (!options.has_script) {
        return script;
    }
    const bool standard_input = options.script == "-";
    TextFile file = read_text_file(options.script);
    if (!file.error.empty()) {
        script.error = (standard_input ? std::string("cannot read standard input")
                                       : "cannot read script " + shown(options.script)) +
                       ": " + file.error;
        return script;
    }
    // The name goes into every label and message: escaped once, here.
    const std::string name = standard_input ? "stdin" : shown(options.script);
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        // Parsed before the text is moved into the list, since the move may leave file.lines[i]
        // empty.
        ParsedLine parsed = parse_line(file.lines[i]);
        script.lines.push_back(
            {name + ":" + std::to_string(i + 1), std::move(file.lines[i]), std::move(parsed)});
    }
    return script;
}

}  // namespace powerhost
