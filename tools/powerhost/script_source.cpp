#include "tools/powerhost/script_source.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace powerhost {
namespace {

void add_lines(std::istream& in, const std::string& name, std::vector<ScriptLine>& lines) {
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        ParsedLine parsed = parse_line(text);
        lines.push_back({name + ":" + std::to_string(number), std::move(text), std::move(parsed)});
    }
}

}  // namespace

ScriptLines read_script_lines(const Options& options) {
    ScriptLines script;
    for (std::size_t i = 0; i < options.events.size(); ++i) {
        script.lines.push_back(
            {"-e " + std::to_string(i + 1), options.events[i], parse_line(options.events[i])});
    }
    if (options.script.empty()) {
        return script;
    }
    if (options.script == "-") {
        add_lines(std::cin, "stdin", script.lines);
        return script;
    }
    std::ifstream file(options.script);
    if (!file) {
        script.error = "cannot read script " + options.script + ": " + std::strerror(errno);
        return script;
    }
    add_lines(file, options.script, script.lines);
    return script;
}

}  // namespace powerhost
