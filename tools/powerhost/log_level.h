// SPDX-License-Identifier: Apache-2.0
// The platform log's levels by name, as --log-level takes them and a run's
// header prints them.
#ifndef TOOLS_POWERHOST_LOG_LEVEL_H
#define TOOLS_POWERHOST_LOG_LEVEL_H

#include <optional>
#include <string>
#include <string_view>

namespace powerhost {

// The priority a name stands for: "debug" is ANDROID_LOG_DEBUG.
std::optional<int> log_priority(std::string_view name);
// verbose, debug, info ... for a log priority; "?" for any other number.
std::string_view log_level_name(int priority);
// "verbose, debug, info, warn, error, fatal or silent"; `marked` gets " (default)".
std::string log_level_words(int marked = -1);

}  // namespace powerhost

#endif
