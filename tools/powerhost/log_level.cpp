// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/log_level.h"

#include <android/log.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tools/powerhost/choices.h"

namespace powerhost {
namespace {

// One table pairs level names with the log library's priorities, and the three functions below
// only read it: name to number, number to name, and the whole list as words. Its row order is the
// order the words are listed in.
constexpr std::array<std::pair<std::string_view, int>, 7> kLevels = {{
    {"verbose", ANDROID_LOG_VERBOSE},
    {"debug", ANDROID_LOG_DEBUG},
    {"info", ANDROID_LOG_INFO},
    {"warn", ANDROID_LOG_WARN},
    {"error", ANDROID_LOG_ERROR},
    {"fatal", ANDROID_LOG_FATAL},
    {"silent", ANDROID_LOG_SILENT},
}};

}  // namespace

std::optional<int> log_priority(std::string_view name) {
    // The match is exact, so "Debug" or an empty name finds no row and gives nullopt.
    const auto* level =
        std::find_if(kLevels.begin(), kLevels.end(), [name](const auto& row) { return row.first == name; });
    return level != kLevels.end() ? std::optional(level->second) : std::nullopt;
}

std::string_view log_level_name(int priority) {
    const auto* level = std::find_if(kLevels.begin(), kLevels.end(),
                                     [priority](const auto& row) { return row.second == priority; });
    return level != kLevels.end() ? level->first : "?";
}

std::string log_level_words(int marked) {
    std::vector<std::string> words(kLevels.size());
    std::transform(kLevels.begin(), kLevels.end(), words.begin(), [marked](const auto& level) {
        // No row has a negative priority, so the default of -1 marks nothing.
        return std::string(level.first) + (level.second == marked ? " (default)" : "");
    });
    return choices(words);
}

}  // namespace powerhost
