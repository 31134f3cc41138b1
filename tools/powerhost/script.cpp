// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/script.h"

#include <algorithm>

#include "tools/powerhost/quote.h"
#include "tools/powerhost/stage.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {

// Collects the events of a run and can say later where they came from and how they were written.
// read_script sends the command-line events, then the file's lines, through parse_line, and keeps
// the parsed event with its line number. origin, text and label work back from that number to the
// stored arguments or file text, so those must stay unchanged after reading.
std::string Script::origin(const ScriptItem& item) const {
    return (item.from_file ? file_name_ + ":" : std::string("-e ")) + std::to_string(item.line);
}

std::string Script::text(const ScriptItem& item) const {
    if (!item.from_file) {
        return command_line_[item.line - 1];
    }
    std::string_view rest = file_text_;
    std::string_view line;
    for (std::uint32_t number = 1; next_line(rest, line) && number < item.line; ++number) {
    }
    return std::string(line);
}

std::string Script::label(std::uint32_t index) const {
    // Tested first, because this value is a marker and not an index into items.
    if (index == kImplicitInit) {
        return "init  [before the events: none of them is an init]";
    }
    const ScriptItem& item = items[index];
    std::string label = format_event(item.event);
    label += "  [";
    label += origin(item);
    label += ']';
    return label;
}

bool Script::has_init() const {
    return std::any_of(items.begin(), items.end(),
                       [](const ScriptItem& item) { return std::holds_alternative<InitEvent>(item.event); });
}

Script read_script(const Options& options) {
    Script script;
    script.command_line_ = options.events;
    const auto add = [&script](std::string_view text, std::uint32_t line, bool from_file) {
        ParsedLine parsed = parse_line(text);
        if (parsed.event) {
            script.items.push_back({*parsed.event, line, from_file});
        } else if (!parsed.error.empty() && !script.malformed) {
            // origin() needs an item, but reads only its line and source; the InitEvent is a
            // filler. Parsing goes on after a malformed line, and later ones are not recorded.
            ScriptItem where{InitEvent{}, line, from_file};
            script.malformed = MalformedLine{script.items.size(), script.origin(where), std::string(text),
                                             std::move(parsed.error)};
        }
    };
    for (std::size_t i = 0; i < options.events.size(); ++i) {
        add(options.events[i], static_cast<std::uint32_t>(i + 1), false);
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
    // Set before the lines are parsed, since a malformed line takes its origin from this name.
    script.file_name_ = standard_input ? "stdin" : shown(options.script);
    script.file_text_ = std::move(file.text);
    // At most one event a line: one allocation, not a doubling series.
    script.items.reserve(
        script.items.size() + 1 +
        static_cast<std::size_t>(std::count(script.file_text_.begin(), script.file_text_.end(), '\n')));
    // The views point into the script's own copy, so the text has to be moved there first.
    std::string_view rest = script.file_text_;
    std::string_view line;
    for (std::uint32_t number = 1; next_line(rest, line); ++number) {
        add(line, number, true);
    }
    return script;
}

}  // namespace powerhost
