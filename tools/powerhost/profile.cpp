// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/profile.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "sim/node_states.h"
#include "sim/table_nodes.h"
#include "tools/powerhost/choices.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {
namespace {

// The closing slash makes a prefix match end at a directory boundary, so a sibling whose name
// merely starts with the root's is not taken for a path under it.
constexpr std::string_view kRoot = POWERSIM_ROOT "/";

// The carriage return is included so that a profile line ending in CR LF reads like one ending in
// LF.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the same characters, so it lives no longer than the text passed in.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Edits (insert, delete, replace a byte) from a to b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the usual table is enough. Before round i, row[j] is the distance from the first
    // i - 1 bytes of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1,
    // and the last entry, 1, is the answer: delete the "a".
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous round's value here. It is saved before being
            // overwritten because the next column needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name has to be longer than the root, so the bare directory does not count as a node path.
bool under_root(std::string_view name) {
    return name.size() > kRoot.size() && name.substr(0, kRoot.size()) == kRoot;
}

}  // namespace

std::optional<std::string_view> node_path(std::string_view name) {
    if (const sim::TableNode* node = sim::table_node(name)) {
        return node->path;
    }
    return std::nullopt;
}

// Looks for the closest entry in the node table and builds the message around it. Names under the
// root are measured against full paths and get the short name as an extra hint, while other names
// are measured against the short names.
std::string unknown_node(std::string_view name) {
    // A path is compared with paths, anything else with the short names.
    const bool is_path = under_root(name);
    std::string_view best;
    std::string_view best_short;
    std::size_t distance = std::string_view::npos;
    std::size_t longest = 0;
    for (const auto& [short_name, path, initial] : sim::kNodeTable) {
        // The longest name of the kind being compared sets the limit: a word more than twice that
        // long is not compared at all, which bounds the work of edit_distance.
        longest = std::max(longest, is_path ? path.size() : short_name.size());
    }
    // A word far longer than every name is near none of them: the lookup
    // costs no more than reading the word.
    const bool comparable = name.size() <= 2 * longest;
    for (const auto& [short_name, path, initial] : sim::kNodeTable) {
        if (!comparable) {
            break;
        }
        // A start of a short name ("fb" for fb_status) is as good as a near miss.
        const bool abbreviation = !is_path && name.size() >= 2 && short_name.substr(0, name.size()) == name;
        // By edits alone "fb" is 7 away from "fb_status" and would get no suggestion. Counting a
        // matching start of two or more characters as 1 keeps it within the limit below.
        const std::size_t d = abbreviation ? 1 : edit_distance(name, is_path ? path : short_name);
        // The strict comparison keeps the earlier table entry on a tie, so among several names
        // with the same start the first is suggested.
        if (d < distance) {
            distance = d;
            best = is_path ? path : short_name;
            best_short = short_name;
        }
    }
    // Every path here has a closest node; a word too far off from every
    // short name gets no suggestion, which would be noise.
    const bool near = comparable && (is_path || distance <= std::max<std::size_t>(2, name.size() / 3));
    std::string text = "unknown node " + shown(name) + ": ";
    text += is_path ? "the module uses no such node"
                    : "expected a short name such as fb_status, or a path under /sys/power/";
    if (near) {
        // The limit for short names is 2 edits or a third of the word's length, whichever is more:
        // 2 for a word of 6 characters, 4 for one of 12.
        text += "; did you mean " + std::string(best) +
                (is_path ? " (" + std::string(best_short) + ")" : std::string()) + "?";
    }
    return text;
}

std::optional<sim::NodeState> node_state(std::string_view name) { return sim::state_of_word(name); }

std::string_view state_name(sim::NodeState state) { return sim::state_word(state); }

std::string state_words() {
    // All the words are listed, including several for one state, so the message shows whatever
    // node_state is meant to accept from the same table.
    std::vector<std::string> words(std::size(sim::kStateWords));
    std::transform(std::begin(sim::kStateWords), std::end(sim::kStateWords), words.begin(),
                   [](const sim::StateWord& state) { return std::string(state.word); });
    return choices(words);
}

std::vector<std::string_view> short_names() {
    std::vector<std::string_view> names(std::size(sim::kNodeTable));
    std::transform(std::begin(sim::kNodeTable), std::end(sim::kNodeTable), names.begin(),
                   [](const sim::TableNode& node) { return node.name; });
    return names;
}

std::vector<NodeSetting> hotplug_settings() {
    std::vector<NodeSetting> settings;
    for (const auto& [path, state] : sim::kHotplugVariant) {
        settings.push_back({path, state});
    }
    return settings;
}

ParsedSetting parse_profile_line(std::string_view line) {
    // A comment may follow a setting on its line. Cutting it before trimming makes a line with
    // nothing but a comment come out empty.
    if (const auto hash = line.find('#'); hash != std::string_view::npos) {
        line = line.substr(0, hash);
    }
    line = trimmed(line);
    if (line.empty()) {
        // Neither a setting nor an error: callers have to test both, since an empty error does not
        // mean that there is a setting.
        return {};
    }
    // The line is trimmed and not empty, so the name has at least one character. If no space
    // follows, gap reaches the end and state_text is empty.
    std::size_t gap = 0;
    while (gap < line.size() && !is_space(line[gap])) {
        ++gap;
    }
    const std::string_view name = line.substr(0, gap);
    const std::string_view state_text = trimmed(line.substr(gap));
    // Catches both a node without a state, "fb_status", and extra words, "fb_status missing now".
    if (state_text.empty() || state_text.find_first_of(" \t") != std::string_view::npos) {
        return {std::nullopt, "expected NODE and one state: " + state_words()};
    }
    // The node is checked before the state, so a line with both wrong reports the node.
    const auto path = node_path(name);
    if (!path) {
        return {std::nullopt, unknown_node(name)};
    }
    const auto state = node_state(state_text);
    if (!state) {
        return {std::nullopt, "unknown state: expected " + state_words()};
    }
    return {NodeSetting{*path, *state}, {}};
}

std::string read_profile_file(const std::string& path, std::vector<NodeSetting>& profile) {
    const TextFile file = read_text_file(path);
    if (!file.error.empty()) {
        return "cannot read profile " + shown(path) + ": " + file.error;
    }
    // rest and line are views into file.text, so file has to live as long as the loop. The
    // settings may outlive it because their paths point into the node table.
    std::string_view rest = file.text;
    std::string_view line;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file, starting at 1.
    for (std::size_t number = 1; next_line(rest, line); ++number) {
        const ParsedSetting parsed = parse_profile_line(line);
        // Reading stops at the first bad line. Settings from the lines before it stay in profile,
        // so a caller that gets an error should not use the profile as complete.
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

}  // namespace powerhost
