#include "tools/powerhost/options.h"

#include <android/log.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "sim/fake_kernel.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 7> kLevels = {{
    {"verbose", ANDROID_LOG_VERBOSE},
    {"debug", ANDROID_LOG_DEBUG},
    {"info", ANDROID_LOG_INFO},
    {"warn", ANDROID_LOG_WARN},
    {"error", ANDROID_LOG_ERROR},
    {"fatal", ANDROID_LOG_FATAL},
    {"silent", ANDROID_LOG_SILENT},
}};

std::optional<int> log_priority(std::string_view name) {
    for (const auto& [level, priority] : kLevels) {
        if (name == level) {
            return priority;
        }
    }
    return std::nullopt;
}

// Decimal seconds, with a fraction if need be; above 0 and at most a day.
std::optional<double> parse_seconds(std::string_view text) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end || !(seconds > 0) || seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

// Appends the file's settings; the error names the file and line.
std::string read_profile(const std::string& path, std::vector<NodeSetting>& profile) {
    const TextFile file = read_text_file(path);
    if (!file.error.empty()) {
        return "cannot read profile " + shown(path) + ": " + file.error;
    }
    std::string_view rest = file.text;
    std::string_view line;
    for (std::size_t number = 1; next_line(rest, line); ++number) {
        const ParsedSetting parsed = parse_profile_line(line);
        if (!parsed.error.empty()) {
            return "profile " + shown(path) + ":" + std::to_string(number) + ": " + quoted(line) + ": " +
                   parsed.error;
        }
        if (parsed.setting) {
            profile.push_back(*parsed.setting);
        }
    }
    return {};
}

}  // namespace

std::string_view log_level_name(int priority) {
    for (const auto& [level, value] : kLevels) {
        if (value == priority) {
            return level;
        }
    }
    return "?";
}

std::string usage() {
    // The words of `text` after `line`, wrapped within 80 columns; later lines start with `indent`.
    const auto wrapped = [](std::string line, std::string_view indent, std::string_view text) {
        std::string out;
        bool first = true;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string_view word = text.substr(at, end - at);
            if (!first && line.size() + 1 + word.size() > 80) {
                out += line + "\n";
                line = indent;
            } else if (!first) {
                line += ' ';
            }
            line += word;
            first = false;
            at = end + 1;
        }
        return out + line + "\n";
    };
    std::string states;
    for (const sim::NodeState state : sim::kStates) {
        states += states.empty() ? "--" : ", --";
        states += sim::state_word(state);
        for (const auto& [word, named] : sim::kStateWords) {
            if (named == state && word != sim::state_word(state)) {
                states += " (or --" + std::string(word) + ")";
            }
        }
    }
    // One setting a line, its path under /sys/power/.
    std::string hotplug;
    for (const auto& [path, state] : sim::kHotplugVariant) {
        hotplug += (hotplug.empty() ? "" : ",\n" + std::string(24, ' ')) +
                   std::string(path.substr(std::string_view(POWERSIM_ROOT "/").size())) + " " +
                   std::string(sim::state_word(state));
    }
    hotplug += "\n";
    std::string nodes;
    for (const std::string_view name : short_names()) {
        nodes += (nodes.empty() ? "" : " ") + std::string(name);
    }
    return "usage: powerhost [options] MODULE [SCRIPT|-]\n"
           "Loads a power module as the platform's loader does, runs init (unless the events\n"
           "have an init of their own), then the events of -e and of SCRIPT (- for standard\n"
           "input), and prints the module's log lines and every file call on /sys/power.\n"
           "\n"
           "  -e, --event EVENT     one event, as a script line; repeatable\n"
           "      --no-init         no init before the events\n"
           "      --simulate        a simulated device in memory (default: this machine's /sys/power)\n"
           "      --profile FILE    device profile, lines of NODE STATE\n" +
           wrapped("      --STATE NODE      one node's state: ", std::string(24, ' '), states) +
           "      --hotplug         touch boost on the hotplug path: " + hotplug +
           "      --log-level LEVEL verbose, debug, info (default), warn, error, fatal or silent\n"
           "      --fixed-stamps    placeholders for time, pid and tid in log lines\n"
           "      --store-trace FILE  with --simulate: write what reached each node's store to FILE\n"
           "      --device-control FILE  without --simulate: where device events write their\n"
           "                        NODE STATE lines (a kernel's simulated device)\n"
           "      --timeout SECONDS a call into the module that has not returned by then is\n"
           "                        stopped and reported (default: no limit)\n"
           "  -h, --help\n"
           "\n"
           "Events: init | interactive on|off|N | hint NAME|N [DATA] | boost N\n"
           "        | device NODE STATE | # comment\n" +
           wrapped("Nodes: ", "       ", nodes + ", or a path under " POWERSIM_ROOT "/") +
           "Exit: 0 done, 1 output not written, 2 bad command line or input, or out of memory,\n"
           "      3 module not loaded, 4 bad event, 5 module crashed, 6 module ended the process,\n"
           "      7 module hung (--timeout)\n";
}

ParsedOptions parse_options(const std::vector<std::string_view>& args) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    std::vector<std::string> positional;
    bool profile_given = false;
    bool only_positional = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (only_positional || arg == "-" || arg.empty() || arg.front() != '-') {
            positional.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        // --name=value and --name value alike.
        std::optional<std::string_view> inline_value;
        if (const auto equals = arg.find('='); arg.substr(0, 2) == "--" && equals != std::string_view::npos) {
            inline_value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        const auto value = [&]() -> std::optional<std::string_view> {
            if (inline_value) {
                return inline_value;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        const auto flag = [&](bool& target) {
            if (inline_value) {
                parsed.error = std::string(arg) + " takes no value";
                return;
            }
            target = true;
        };
        const auto node_option = [&](sim::NodeState state) {
            profile_given = true;
            const auto name = value();
            if (!name) {
                parsed.error = std::string(arg) + " needs a node";
                return;
            }
            const auto path = node_path(*name);
            if (!path) {
                parsed.error = std::string(arg) + ": " + unknown_node(*name);
                return;
            }
            options.profile.push_back({*path, state});
        };

        if (arg == "-h" || arg == "--help") {
            flag(options.help);
        } else if (arg == "-e" || arg == "--event") {
            const auto event = value();
            if (!event) {
                parsed.error = std::string(arg) + " needs an event";
            } else {
                options.events.emplace_back(*event);
            }
        } else if (arg == "--simulate") {
            flag(options.simulate);
        } else if (arg == "--no-init") {
            bool no_init = false;
            flag(no_init);
            options.implicit_init = !no_init;
        } else if (arg == "--fixed-stamps") {
            flag(options.fixed_stamps);
        } else if (arg == "--hotplug") {
            bool hotplug = false;
            flag(hotplug);
            profile_given = true;
            for (const NodeSetting& setting : hotplug_settings()) {
                options.profile.push_back(setting);
            }
        } else if (const auto state = arg.substr(0, 2) == "--" ? node_state(arg.substr(2)) : std::nullopt) {
            node_option(*state);
        } else if (arg == "--store-trace" || arg == "--device-control") {
            const auto file = value();
            if (!file || file->empty()) {
                parsed.error = std::string(arg) + " needs a file";
            } else {
                (arg == "--store-trace" ? options.store_trace : options.device_control) = std::string(*file);
            }
        } else if (arg == "--profile") {
            profile_given = true;
            const auto file = value();
            if (!file) {
                parsed.error = "--profile needs a file";
            } else {
                options.profile_files.emplace_back(*file);
                parsed.error = read_profile(std::string(*file), options.profile);
            }
        } else if (arg == "--timeout") {
            const auto seconds = value();
            const auto timeout = seconds ? parse_seconds(*seconds) : std::nullopt;
            if (!timeout) {
                parsed.error = "--timeout takes a number of seconds above 0, such as 5 or 0.5";
            } else {
                options.timeout = *timeout;
            }
        } else if (arg == "--log-level") {
            const auto level = value();
            const auto priority = level ? log_priority(*level) : std::nullopt;
            if (!priority) {
                parsed.error = "--log-level takes verbose, debug, info, warn, error, fatal or silent";
            } else {
                options.log_priority = *priority;
            }
        } else {
            parsed.error = "unknown option " + shown(arg);
        }
        if (!parsed.error.empty()) {
            return parsed;
        }
    }

    if (options.help) {
        return parsed;
    }
    if (positional.empty() || positional.front() == "-") {
        parsed.error = "no module given";
    } else if (positional.front().empty()) {
        parsed.error = "the module's name is empty";
    } else if (positional.size() > 2) {
        parsed.error = "too many arguments: one module and at most one script";
    } else if (profile_given && !options.simulate) {
        parsed.error = "a device profile (--profile, --hotplug, --STATE NODE) needs --simulate";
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
