// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <optional>

#include "tools/powerhost/choices.h"
#include "tools/powerhost/option_table.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {
namespace {

// getopt_long's code for the i-th long option; short options are their own
// character, below it.
constexpr int kFirstLongCode = 256;

struct LongOption {
    std::string name;  // "--event", "--missing"
    const OptionRow* row;
};

// The option table as getopt_long reads it, made once.
struct GetoptTable {
    std::vector<LongOption> long_names;
    std::vector<option> long_options;  // the last all zero
    // "-" hands over the module and the script where they stand (code 1),
    // options after them still taken, and keeps POSIXLY_CORRECT from changing
    // that; ":" makes a missing value code ':'.
    std::string short_options = "-:";

    GetoptTable() = default;
    GetoptTable(GetoptTable&&) = default;
    // long_options points into long_names' strings.
    GetoptTable(const GetoptTable&) = delete;
    GetoptTable& operator=(const GetoptTable&) = delete;
    GetoptTable& operator=(GetoptTable&&) = delete;
    ~GetoptTable() = default;
};

GetoptTable make_getopt_table() {
    GetoptTable table;
    for (const OptionRow& row : option_table()) {
        for (std::string& name : long_names(row)) {
            table.long_names.push_back({std::move(name), &row});
        }
        if (!row.short_name.empty()) {
            table.short_options += row.short_name.substr(1);
            table.short_options += row.argument.empty() ? "" : ":";
        }
    }
    // Filled in once the names have stopped moving.
    for (std::size_t i = 0; i < table.long_names.size(); ++i) {
        const LongOption& name = table.long_names[i];
        table.long_options.push_back({name.name.c_str() + 2,
                                      name.row->argument.empty() ? no_argument : required_argument, nullptr,
                                      kFirstLongCode + static_cast<int>(i)});
    }
    table.long_options.push_back({});
    return table;
}

const GetoptTable& getopt_table() {
    static const GetoptTable table = make_getopt_table();
    return table;
}

struct Named {
    const OptionRow* row = nullptr;
    std::string name;  // as messages name it: "-e", "--event"
};

// The option a getopt_long code (or optopt) stands for; no row for none.
Named named(int code) {
    const GetoptTable& table = getopt_table();
    if (code >= kFirstLongCode && code - kFirstLongCode < static_cast<int>(table.long_names.size())) {
        const LongOption& option = table.long_names[static_cast<std::size_t>(code - kFirstLongCode)];
        return {option.row, option.name};
    }
    const std::string name = {'-', static_cast<char>(code)};
    const std::vector<OptionRow>& rows = option_table();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&name](const OptionRow& r) { return r.short_name == name; });
    return {row != rows.end() ? &*row : nullptr, name};
}

// Why getopt_long refused a long option: none starts so, or several do.
std::string refused_long_option(std::string_view arg) {
    const std::string_view spelt = arg.substr(0, arg.find('='));
    std::vector<std::string> matches;
    for (const LongOption& option : getopt_table().long_names) {
        if (std::string_view(option.name).substr(0, spelt.size()) == spelt) {
            matches.push_back(option.name);
        }
    }
    // "--=x" names nothing, though getopt_long takes it for a start of every name.
    if (matches.size() < 2 || spelt == "--") {
        return "unknown option " + shown(spelt);
    }
    return "ambiguous option " + shown(spelt) + ": " + choices(matches);
}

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

    // getopt_long reads C strings, and a name for the program in front.
    std::vector<std::string> strings = {"powerhost"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv(strings.size() + 1);
    std::transform(strings.begin(), strings.end(), argv.begin(), [](std::string& arg) { return arg.data(); });
    const int argc = static_cast<int>(strings.size());
    const GetoptTable& table = getopt_table();
    // 0, not 1: glibc then starts afresh, also inside a "-he" an earlier
    // parse stopped in. The messages are ours.
    optind = 0;
    opterr = 0;

    while (parsed.error.empty()) {
        const int code =
            getopt_long(argc, argv.data(), table.short_options.c_str(), table.long_options.data(), nullptr);
        if (code == -1) {
            break;
        }
        if (code == 1) {
            positional.emplace_back(optarg);
            continue;
        }
        if (code == '?') {
            // optopt: 0 for a long option none or several start with, a long
            // option's code for a flag given a value, or the unknown letter.
            if (optopt == 0) {
                parsed.error = refused_long_option(strings[static_cast<std::size_t>(optind - 1)]);
            } else if (optopt >= kFirstLongCode) {
                parsed.error = named(optopt).name + " takes no value";
            } else {
                parsed.error = "unknown option " + shown(named(optopt).name);
            }
            break;
        }
        const bool missing_value = code == ':';
        const Named option = named(missing_value ? optopt : code);
        context.profile_given = context.profile_given || option.row->sets_profile;
        if (missing_value && !option.row->needs.empty()) {
            parsed.error = option.name + " needs " + std::string(option.row->needs);
        } else {
            const bool has_value = !missing_value && !option.row->argument.empty();
            parsed.error = option.row->take(
                context, option.name, has_value ? std::optional<std::string_view>(optarg) : std::nullopt);
        }
    }
    if (!parsed.error.empty() || options.help || options.version) {
        return parsed;
    }
    // After --, a module named "-" is a file of that name, not standard input.
    const bool module_after_dashes = positional.empty() && optind < argc;
    positional.insert(positional.end(), strings.begin() + optind, strings.end());
    if (positional.empty() || (positional.front() == "-" && !module_after_dashes)) {
        parsed.error = "no module given";
    } else if (positional.front().empty()) {
        parsed.error = "the module's name is empty";
    } else if (positional.size() > 2) {
        parsed.error = "too many arguments: one module and at most one script";
    } else if (positional.size() == 2 && positional[1] == kStandardInput &&
               std::find(options.profile_files.begin(), options.profile_files.end(), kStandardInput) !=
                   options.profile_files.end()) {
        parsed.error = "--profile - and the script - both read standard input: one of them must be a file";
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
