// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/script.h"

#include <algorithm>
#include <utility>

#include "tools/powerhost/quote.h"
#include "tools/powerhost/stage.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {

std::string Script::origin(const ScriptItem& item) const {
    return (item.from_file ? source_.file_name + ":" : std::string("-e ")) + std::to_string(item.line);
}

// Nothing stores the line's text per event, so a file line is found by walking the file again from
// its start: the cost grows with the line number.
std::string Script::text(const ScriptItem& item) const {
    if (!item.from_file) {
        // Lines count from 1, the vector from 0: "-e 1" is element 0.
        return source_.command_line[item.line - 1];
    }
    std::string_view rest = source_.file_text;
    std::string_view line;
    for (std::uint32_t number = 1; next_line(rest, line) && number < item.line; ++number) {
    }
    return std::string(line);
}

// Apart from kImplicitInit, the index must be below items.size(): it is not checked here.
std::string Script::label(std::uint32_t index) const {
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

Script parse_script(ScriptSource source) {
    Script script;
    script.source_ = std::move(source);
    // The parameter has been moved from, so everything below reads the script's own copy.
    const ScriptSource& from = script.source_;
    const auto add = [&script](std::string_view text, std::uint32_t line, bool from_file) {
        ParsedLine parsed = parse_line(text);
        if (parsed.event) {
            // Lines after a malformed one are still parsed and added; only the first error is
            // kept, and its index is the count of events before it.
            script.items.push_back({*parsed.event, line, from_file});
        } else if (!parsed.error.empty() && !script.malformed) {
            // Only origin() reads this item, for its line and from_file; the InitEvent is a filler
            // and never joins items.
            ScriptItem where{InitEvent{}, line, from_file};
            script.malformed = MalformedLine{script.items.size(), script.origin(where), std::string(text),
                                             std::move(parsed.error)};
        }
    };
    // At most one event a line: one allocation, not a doubling series.
    script.items.reserve(
        from.command_line.size() + 1 +
        static_cast<std::size_t>(std::count(from.file_text.begin(), from.file_text.end(), '\n')));
    for (std::size_t i = 0; i < from.command_line.size(); ++i) {
        add(from.command_line[i], static_cast<std::uint32_t>(i + 1), false);
    }
    if (!from.has_file) {
        return script;
    }
    std::string_view rest = from.file_text;
    std::string_view line;
    // Blank and comment lines advance the number too, which keeps it in step with the walk in
    // text().
    for (std::uint32_t number = 1; next_line(rest, line); ++number) {
        add(line, number, true);
    }
    return script;
}

// The items must come from this same source, since text() looks their line numbers up in it.
Script script_of(ScriptSource source, std::vector<ScriptItem> items, std::optional<MalformedLine> malformed) {
    Script script;
    script.source_ = std::move(source);
    script.items = std::move(items);
    script.malformed = std::move(malformed);
    return script;
}

Script read_script(const Options& options) {
    ScriptSource source{options.events, options.has_script, {}, {}};
    if (options.has_script) {
        const bool standard_input = options.script == "-";
        TextFile file = read_text_file(options.script);
        if (!file.error.empty()) {
            // On a failed read the -e events are left out too: the script returned holds the error
            // alone.
            Script unread;
            unread.error = (standard_input ? std::string("cannot read standard input")
                                           : "cannot read script " + shown(options.script)) +
                           ": " + file.error;
            return unread;
        }
        source.file_name = standard_input ? "stdin" : shown(options.script);
        source.file_text = std::move(file.text);
    }
    return parse_script(std::move(source));
}

}  // namespace powerhost
