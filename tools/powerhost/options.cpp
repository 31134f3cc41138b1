/*
 * Turns the command line into an Options value and writes the help text, both from the rows of the
 * option table. parse_options goes through the arguments once, looks up the row for each option
 * and calls its take function, which writes straight into the result through the shared
 * OptionContext. The first error ends the loop, and a non-empty error string is how failure is
 * reported. Rules between options are checked after the loop, so the order of options does not
 * matter to them. usage() lays out the same rows in two columns and adds the events, nodes and
 * exit codes.
 */
#include "tools/powerhost/options.h"

#include <algorithm>
#include <optional>

#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/option_table.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kHelpColumn = 24;

// The words of `text` after `line`, wrapped within kWidth columns; later
// lines start with `indent`.
std::string wrapped(std::string line, std::string_view indent, std::string_view text) {
    // The first word joins the given line without a space or a width check, because the caller's
    // line already ends with its gap. Empty text gives just that line and a newline.
    std::string out;
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // The 1 is the space before the word. With 74 columns used, a word of 5 makes exactly 80
        // and stays, and one of 6 starts a new line. A word wider than the room left after the
        // indent is not cut and runs past the edge.
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = indent;
        } else if (!first) {
            line += ' ';
        }
        line += word;
        first = false;
        // Steps over the space. After the last word this goes beyond the size, which ends the
        // loop.
        at = end + 1;
    }
    return out + line + "\n";
}

std::string joined(const std::vector<std::string_view>& items, std::string_view separator) {
    std::string text;
    for (const std::string_view item : items) {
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
    // Four spaces take the place of "-e, ", so the long names line up whether or not a row has a
    // short one.
    names += row.short_name.empty() ? "    " : row.short_name;
    names += row.short_name.empty() ? "" : ", ";
    names += row.name;
    if (!row.argument.empty()) {
        names += ' ';
        names += row.argument;
    }
    return names;
}

// The names come from the rows marked sets_profile, so a new row of that kind shows up here by
// itself. The present table gives "a device profile (--profile, --hotplug, --STATE NODE) needs
// --simulate".
std::string message_about_profile() {
    std::string names;
    for (const OptionRow& row : option_table()) {
        if (row.sets_profile) {
            names += names.empty() ? "" : ", ";
            names += row.name;
            if (row.name == kStateOption) {
                names += ' ';
                names += row.argument;
            }
        }
    }
    std::string message = "a device profile (";
    message += names;
    message += ") needs --simulate";
    return message;
}

}  // namespace

const std::string_view kSynopsis = "powerhost [options] MODULE [SCRIPT|-]";
const std::string_view kDescription =
    "Loads a power module as the platform's loader does, runs init (unless the events have an init of their "
    "own), then the events of -e and of SCRIPT (- for standard input), and prints the module's log lines and "
    "every file call on /sys/power. The module runs in a process of its own: whatever it does, powerhost "
    "prints what reached the device and says how the run ended.";

const std::vector<std::string_view>& event_forms() {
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

std::string usage() {
    std::string text = "usage: ";
    text += kSynopsis;
    text += '\n';
    text += wrapped("", "", kDescription);
    text += '\n';
    for (const OptionRow& row : option_table()) {
        std::string names = option_names(row);
        // Names of up to 22 characters are padded to column 24, which leaves at least two spaces.
        // "      --device-control FILE" has 27, so its help starts after two spaces at column 29,
        // and the lines that follow return to column 24.
        names += names.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : "  ";
        text += wrapped(names, std::string(kHelpColumn, ' '), row.help);
    }
    // The forms, each kept whole on its line.
    std::string events = "Events: ";
    for (const std::string_view form : event_forms()) {
        const bool first = events == "Events: ";
        // The difference is the length of the current line plus one. That holds on the first line
        // too: rfind gives npos there, and subtracting npos wraps round to adding 1. The 3 is for
        // " | ". After "boost N" the line has 66 columns, and "device NODE STATE" would make 66 +
        // 1 + 17 + 3 = 87, so it moves to the next line.
        if (!first && events.size() - events.rfind('\n') + form.size() + 3 > kWidth) {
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
        // Right-aligns the codes to five columns: one digit gets four spaces and three digits get
        // two. A code of five digits or more still gets one space.
        text += std::string(code.size() < 5 ? 5 - code.size() : 1, ' ');
        text += code;
        text += "  ";
        text += row.meaning;
        text += '\n';
    }
    return text;
}

// The pieces are joined as adjacent literals, so POWERHOST_VERSION has to be defined as a quoted
// string.
std::string version() { return "powerhost " POWERHOST_VERSION "\n"; }

ParsedOptions parse_options(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    // The context refers to parsed.options itself, so what a take function sets is already in the
    // result, even when a later argument fails.
    OptionContext context{options};
    std::vector<std::string> positional;
    bool only_positional = false;
    // After --, a module named "-" is a file of that name, not standard input.
    bool module_after_dashes = false;

    for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
        std::string_view arg = args[i];
        // An empty argument counts as positional, so an empty module name gets its own message
        // further down and is not reported as an unknown option.
        if (only_positional || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            // True for "-- -", where the module comes after the dashes. In "MODULE -- -" the
            // module is already known, so the flag stays false and the "-" becomes the script.
            module_after_dashes = positional.empty();
            continue;
        }
        // --name=value and --name value alike; a short option takes no "=".
        std::optional<std::string_view> value;
        // The first "=" splits, so "--event=a=b" has the value "a=b". The value is taken before
        // arg is cut down to the name used for the lookup and the messages.
        if (const auto equals = arg.find('='); arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        const OptionRow* row = find_option(arg);
        if (row == nullptr) {
            parsed.error = "unknown option " + shown(arg);
            break;
        }
        // Just noted here and checked after the loop, because --simulate may come later on the
        // command line.
        context.profile_given = context.profile_given || row->sets_profile;
        // The next argument is taken whatever it looks like: "--event --help" makes "--help" the
        // event. Advancing i keeps it from being parsed again as an option. Flags have an empty
        // argument field and leave the next argument alone.
        if (!row->argument.empty() && !value && i + 1 < args.size()) {
            value = args[++i];
        }
        if (!row->argument.empty() && !value && !row->needs.empty()) {
            parsed.error = std::string(arg) + " needs " + std::string(row->needs);
        } else {
            // An empty string means the option was taken, and the loop condition then lets the
            // next argument through.
            parsed.error = row->take(context, arg, value);
        }
    }
    // --help and --version need no module, so they skip the checks below. The loop has still read
    // the whole command line, so an unknown option after --help is an error.
    if (!parsed.error.empty() || options.help || options.version) {
        return parsed;
    }
    // The test for an empty list has to come first, because the later branches call front().
    if (positional.empty() || (positional.front() == "-" && !module_after_dashes)) {
        parsed.error = "no module given";
    } else if (positional.front().empty()) {
        parsed.error = "the module's name is empty";
    } else if (positional.size() > 2) {
        parsed.error = "too many arguments: one module and at most one script";
    } else if (context.profile_given && !options.simulate) {
        parsed.error = message_about_profile();
    } else if (!options.store_trace.empty() && !options.simulate) {
        parsed.error = "--store-trace needs --simulate: a kernel keeps its own store trace";
    } else if (!options.device_control.empty() && options.simulate) {
        parsed.error =
            "--device-control is for a real device: with --simulate, device events set the "
            "simulated nodes";
    } else {
        // The positional arguments are copied once all checks have passed, so with an error,
        // --help or --version the module stays empty. has_script tells a missing script from one
        // given as an empty name.
        options.module = positional[0];
        options.has_script = positional.size() == 2;
        options.script = options.has_script ? positional[1] : "";
    }
    return parsed;
}

}  // namespace powerhost
