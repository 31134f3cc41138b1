// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/help_text.h"

#include <algorithm>

#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/option_table.h"
#include "tools/powerhost/profile.h"

namespace powerhost {
namespace {

// Builds the texts of --help and --version, and the pieces of them that other code can reuse.
// help_text() is the assembler: it takes the usage line, the description, the option table, the
// event forms, the nodes and the exit codes in that order and returns one string ending in a
// newline. Prose and option rows go through a word wrapper, while event forms and exit codes are
// laid out by hand.
constexpr std::size_t kWidth = 80;
constexpr std::size_t kHelpColumn = 24;

// The words of `text` after `line`, wrapped within kWidth columns; later
// lines start with `indent`.
std::string wrapped(std::string line, std::string_view indent, std::string_view text) {
    std::string out;
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // The 1 is the space before the word. A word is never split, so one wider than the line
        // overflows it; the first word joins the starting text unchecked.
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = indent;
        } else if (!first) {
            line += ' ';
        }
        line += word;
        first = false;
        // Past the last word this exceeds text.size(), which ends the loop.
        at = end + 1;
    }
    return out + line + "\n";
}

std::string joined(const std::vector<std::string_view>& items, std::string_view separator) {
    std::string text;
    for (const std::string_view item : items) {
        // No separator goes in while the text is still empty, so empty items at the front leave no
        // trace.
        text += text.empty() ? "" : separator;
        text += item;
    }
    return text;
}

// "  -e, --event EVENT", "      --no-init"
std::string option_names(const OptionRow& row) {
    // Appended, not "  " + ...: g++ 12 at -O3 warns (-Wrestrict) inside
    // std::string's insert at the front.
    std::string names = "  ";
    // Four spaces fill the room of "-e, ", so long names line up with or without a short one.
    names += row.short_name.empty() ? "    " : row.short_name;
    names += row.short_name.empty() ? "" : ", ";
    names += row.name;
    if (!row.argument.empty()) {
        names += ' ';
        names += row.argument;
    }
    return names;
}

}  // namespace

const std::string_view kSynopsis = "powerhost [options] MODULE [SCRIPT|-]";
const std::string_view kDescription =
    "Loads a power module as the platform's loader does, runs init (unless the events have an init of their "
    "own), then the events of -e and of SCRIPT (- for standard input), and prints the module's log lines and "
    "every file call on /sys/power. The module runs in a process of its own: whatever it does, powerhost "
    "prints what reached the device and says how the run ended.";

const std::string_view kOptionForms =
    "Options are written as for GNU tools: -eEVENT or -e EVENT, --event=EVENT or --event EVENT, a long name "
    "cut short while no other starts so (--sim), before or after MODULE and SCRIPT; -- ends them.";

const std::vector<std::string_view>& event_forms() {
    // Built on the first call and then shared; the views point at literals, so they stay valid.
    static const std::vector<std::string_view> forms = {
        "init", "interactive on|off|N", "hint NAME|N [DATA]", "boost N", "device NODE STATE", "# comment"};
    return forms;
}

std::string event_summary() { return joined(event_forms(), " | "); }

std::string node_summary() {
    std::string nodes = joined(short_names(), " ");
    nodes += ", or a path under " POWERSIM_ROOT "/";
    return nodes;
}

std::string help_text() {
    std::string text = "usage: ";
    text += kSynopsis;
    text += '\n';
    text += wrapped("", "", kDescription);
    text += '\n';
    for (const OptionRow& row : option_table()) {
        std::string names = option_names(row);
        // At least two spaces part names from help: "  -e, --event EVENT" is 19 long and gets 5,
        // while names over 22 get just two and push their first help line right.
        names += names.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : "  ";
        text += wrapped(names, std::string(kHelpColumn, ' '), row.help);
    }
    text += '\n';
    text += wrapped("", "", kOptionForms);
    // The forms, each kept whole on its line.
    std::string events = "Events: ";
    for (const std::string_view form : event_forms()) {
        const bool first = events == "Events: ";
        const std::size_t newline = events.rfind('\n');
        const std::size_t line = newline == std::string::npos ? events.size() : events.size() - newline - 1;
        // The 3 is for " | ". The line stands at 66 after "boost N", and 66 + 17 + 3 is over 80,
        // so "device NODE STATE" starts a new one. wrapped() would break inside such a form, at
        // its spaces.
        if (!first && line + form.size() + 3 > kWidth) {
            events += "\n       ";
        }
        events += first ? "" : " | ";
        events += form;
    }
    text += '\n';
    text += events;
    text += '\n';
    text += wrapped("Nodes: ", "       ", node_summary());
    text += "\nExit codes:\n";
    for (const ExitCodeRow& row : kExitCodes) {
        const std::string code = std::to_string(row.code);
        // Right-aligns codes in five columns: "0" gets four spaces, and longer codes keep at least
        // one.
        text += std::string(code.size() < 5 ? 5 - code.size() : 1, ' ');
        text += code;
        text += "  ";
        text += row.meaning;
        text += '\n';
    }
    return text;
}

std::string version_text() { return "powerhost " POWERHOST_VERSION "\n"; }

}  // namespace powerhost
