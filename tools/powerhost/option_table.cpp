// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/option_table.h"

#include <android/log.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "sim/node_states.h"
#include "sim/table_nodes.h"
#include "tools/powerhost/choices.h"
#include "tools/powerhost/log_level.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {
namespace {

// Holds the table of command line options and the functions that carry them out. Each row pairs an
// option's names and help with a take_ function, which checks the value, stores it in the shared
// Options and returns an empty string or the error text. The profile, state and hotplug options
// all work on the one profile list, so their order on the command line matters. Help and error
// texts that list words are built from the tables that define those words, which keeps the two in
// step.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal seconds, digits with a fraction after one point if need be (5,
// 0.5), and nothing else: no exponent, sign, "inf" or bare point. Above 0
// and at most a day.
std::optional<double> parse_seconds(std::string_view text) {
    const std::size_t point = text.find('.');
    // Both sides of the first point must be digits, so "5.", ".5" and "1.2.3" are refused: the
    // first two leave an empty side, the last leaves "2.3" after the point. Without a point, the
    // first substr is the whole text.
    if (!all_digits(text.substr(0, point)) ||
        (point != std::string_view::npos && !all_digits(text.substr(point + 1)))) {
        return std::nullopt;
    }
    double seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    // A number too large or too small for a double comes back as an error from from_chars. "0" and
    // "0.0" fail the test above 0, while "86400" is still accepted.
    if (error != std::errc() || stop != end || !(seconds > 0) || seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

// "--missing, --refusing (or --failing), ...": every state word as an option.
std::string state_options() {
    std::string text;
    for (const sim::NodeState state : sim::kStates) {
        text += text.empty() ? "--" : ", --";
        text += sim::state_word(state);
        for (const auto& [word, named] : sim::kStateWords) {
            if (named == state && word != sim::state_word(state)) {
                text += " (or --";
                text += word;
                text += ')';
            }
        }
    }
    return text;
}

// "loadsteer/touch_boost missing, loadsteer/hotplug/touch_boost present"
std::string hotplug_settings_text() {
    std::string text;
    for (const auto& [path, state] : sim::kHotplugVariant) {
        text += text.empty() ? "" : ", ";
        // Cuts the root and its slash off by length, without comparing, so the paths in
        // kHotplugVariant have to begin with that root.
        text += path.substr(std::string_view(POWERSIM_ROOT "/").size());
        text += ' ';
        text += sim::state_word(state);
    }
    return text;
}

// Appended, not "text" + ...: g++ 12 at -O3 warns (-Wrestrict) inside
// std::string's insert at the front.
std::string prefixed(std::string_view prefix, const std::string& text) {
    std::string out(prefix);
    out += text;
    return out;
}

// Each option's doing.

// A flag: sets its field of the options.
template <bool Options::*field, bool set_to>
std::string take_flag(OptionContext& c, std::string_view, std::optional<std::string_view>) {
    c.options.*field = set_to;
    return {};
}

// A file that powerhost writes or opens later: any name but an empty one.
template <std::string Options::*field>
std::string take_file(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    if (value->empty()) {
        return std::string(spelt) + " needs a file";
    }
    c.options.*field = *value;
    return {};
}

std::string take_event(OptionContext& c, std::string_view, std::optional<std::string_view> value) {
    c.options.events.emplace_back(*value);
    return {};
}

std::string take_profile(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    // The first reader would take all of standard input, the second nothing.
    const auto& files = c.options.profile_files;
    if (*value == kStandardInput && std::find(files.begin(), files.end(), kStandardInput) != files.end()) {
        return std::string(spelt) + " - is given twice: standard input is read once";
    }
    // Recorded before the file is read, so that a second "-" is found by the check above. An
    // ordinary file may be named more than once.
    c.options.profile_files.emplace_back(*value);
    // Read now rather than after parsing, into the list that take_state and take_hotplug append
    // to.
    return read_profile_file(std::string(*value), c.options.profile);
}

std::string take_state(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    const auto path = node_path(*value);
    if (!path) {
        return std::string(spelt) + ": " + unknown_node(*value);
    }
    // Dropping the two dashes turns "--missing" into "missing". The state is dereferenced
    // unchecked, which relies on spelt being one of the full names that long_names makes from the
    // state words, not a shortened form.
    c.options.profile.push_back({*path, *node_state(spelt.substr(2))});
    return {};
}

std::string take_hotplug(OptionContext& c, std::string_view, std::optional<std::string_view>) {
    const std::vector<NodeSetting> settings = hotplug_settings();
    // Added at the end, after the settings taken so far, because the profile applies in order.
    c.options.profile.insert(c.options.profile.end(), settings.begin(), settings.end());
    return {};
}

std::string take_log_level(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    // The row's needs text is empty, so a missing value arrives here and gets the same message as
    // an unknown word.
    const auto priority = value ? log_priority(*value) : std::nullopt;
    if (!priority) {
        return std::string(spelt) + " takes " + log_level_words();
    }
    c.options.log_priority = *priority;
    return {};
}

std::string take_timeout(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    // Zero must not get through parse_seconds, because a timeout of 0 in the options stands for no
    // limit.
    const auto seconds = value ? parse_seconds(*value) : std::nullopt;
    if (!seconds) {
        return std::string(spelt) + " takes a number of seconds above 0, such as 5 or 0.5";
    }
    c.options.timeout = *seconds;
    return {};
}

// --sandbox's words, as GNU tools take --color's.
constexpr std::pair<std::string_view, SandboxUse> kSandboxWords[] = {
    {"auto", SandboxUse::automatic}, {"always", SandboxUse::always}, {"never", SandboxUse::never}};

std::string sandbox_words() {
    std::vector<std::string> words;
    for (const auto& [word, use] : kSandboxWords) {
        words.emplace_back(word);
    }
    return choices(words);
}

std::string take_sandbox(OptionContext& c, std::string_view spelt, std::optional<std::string_view> value) {
    const auto* word = std::find_if(std::begin(kSandboxWords), std::end(kSandboxWords),
                                    [value](const auto& row) { return value && row.first == *value; });
    if (word == std::end(kSandboxWords)) {
        return std::string(spelt) + " takes " + sandbox_words();
    }
    c.options.sandbox = word->second;
    return {};
}

// An empty argument marks a flag. A row with an argument but no needs text must have a take
// function that tests for a missing value, as those for the log level, timeout and sandbox do. The
// closing true is sets_profile, for rows that change the simulated device.
std::vector<OptionRow> make_table() {
    return {
        {"--event", "-e", "EVENT", "one event, as a script line; repeatable", "an event", take_event},
        {"--no-init", "", "", "no init before the events", "", take_flag<&Options::implicit_init, false>},
        {"--simulate", "", "", "a simulated device in memory (default: this machine's /sys/power)", "",
         take_flag<&Options::simulate, true>},
        {"--profile", "", "FILE",
         "device profile, lines of NODE STATE (- for standard input, when the script is not)", "a file",
         take_profile, true},
        {"--hotplug", "", "", prefixed("touch boost on the hotplug path: ", hotplug_settings_text()), "",
         take_hotplug, true},
        {kStateOption, "", "NODE", prefixed("one node's state: ", state_options()), "a node", take_state,
         true},
        {"--log-level", "", "LEVEL", log_level_words(ANDROID_LOG_INFO), "", take_log_level},
        {"--fixed-stamps", "", "", "placeholders for time, pid and tid in log lines", "",
         take_flag<&Options::fixed_stamps, true>},
        {"--store-trace", "", "FILE", "with --simulate: write what reached each node's store to FILE",
         "a file", take_file<&Options::store_trace>},
        {"--device-control", "", "FILE",
         "without --simulate: where device events write their NODE STATE lines (a kernel's simulated "
         "device)",
         "a file", take_file<&Options::device_control>},
        {"--timeout", "", "SECONDS",
         "the longest a stage of the run may take (loading, an event, the gap after it, the end): past it "
         "the module's process is killed and the run reported (default: no limit)",
         "", take_timeout},
        {"--sandbox", "", "WHEN",
         "the module's process in a sandbox of its own (user, pid and mount namespaces, no capabilities, a "
         "system call filter): auto (default: where the machine allows one, and the report says when not), "
         "always (no run without one) or never",
         "", take_sandbox},
        {"--help", "-h", "", "this help, and the exit codes", "", take_flag<&Options::help, true>},
        {"--version", "", "", "powerhost's version", "", take_flag<&Options::version, true>},
    };
}

}  // namespace

const std::vector<OptionRow>& option_table() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Initialisation of a local static is thread-safe.
    static const std::vector<OptionRow> table = make_table();
    return table;
}

std::vector<std::string> long_names(const OptionRow& row) {
    if (row.name != kStateOption) {
        return {std::string(row.name)};
    }
    // Sized beforehand because transform writes over existing elements. Each state word gives a
    // name, second words for the same state included, so both "--refusing" and "--failing" are
    // listed.
    std::vector<std::string> names(std::size(sim::kStateWords));
    std::transform(std::begin(sim::kStateWords), std::end(sim::kStateWords), names.begin(),
                   [](const sim::StateWord& state) { return "--" + std::string(state.word); });
    return names;
}

}  // namespace powerhost
