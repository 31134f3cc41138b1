#include "tools/powerhost/command_line.h"

#include <optional>

#include "tools/powerhost/option_table.h"
#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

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

ParsedCommandLine parse_command_line(const std::vector<std::string_view>& args) {
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    OptionContext context{options};
    std::vector<std::string> positional;
    bool only_positional = false;
    // After --, a module named "-" is a file of that name, not standard input.
    bool module_after_dashes = false;

    for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
        std::string_view arg = args[i];
        if (only_positional || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            module_after_dashes = positional.empty();
            continue;
        }
        // --name=value and --name value alike; a short option takes no "=".
        std::optional<std::string_view> value;
        if (const auto equals = arg.find('='); arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        const OptionRow* row = find_option(arg);
        if (row == nullptr) {
            parsed.error = "unknown option " + shown(arg);
            break;
        }
        context.profile_given = context.profile_given || row->sets_profile;
        if (!row->argument.empty() && !value && i + 1 < args.size()) {
            value = args[++i];
        }
        if (!row->argument.empty() && !value && !row->needs.empty()) {
            parsed.error = std::string(arg) + " needs " + std::string(row->needs);
        } else {
            parsed.error = row->take(context, arg, value);
        }
    }
    if (!parsed.error.empty() || options.help || options.version) {
        return parsed;
    }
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
        options.module = positional[0];
        options.has_script = positional.size() == 2;
        options.script = options.has_script ? positional[1] : "";
    }
    return parsed;
}

}  // namespace powerhost
