// SPDX-License-Identifier: Apache-2.0
// powerhost's options, one row each: the names, the argument, the help text
// and what taking it does. The parser (command_line.h), --help and the man
// page (help_text.h) are all made from this table.
#ifndef TOOLS_POWERHOST_OPTION_TABLE_H
#define TOOLS_POWERHOST_OPTION_TABLE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/powerhost/options.h"

namespace powerhost {

// What the options taken so far have set.
struct OptionContext {
    Options& options;
    bool profile_given = false;
};

// Takes the option, named as its messages name it ("-e", or a long option's
// whole name, however shortened), with its value: nothing for a flag, or when
// the value is missing. Empty when taken, otherwise the error.
using TakeOption = std::string (*)(OptionContext& context, std::string_view spelt,
                                   std::optional<std::string_view> value);

// The row that stands for one option a node state: --missing, --busy, ...
inline constexpr std::string_view kStateOption = "--STATE";

struct OptionRow {
    std::string_view name;        // "--event", or kStateOption
    std::string_view short_name;  // "-e", or empty
    std::string_view argument;    // "EVENT", or empty for a flag
    std::string help;             // one paragraph, wrapped where it is printed
    // The error for a missing value: "--profile needs a file"; empty when
    // take() tells it.
    std::string_view needs;
    TakeOption take;
    bool sets_profile = false;  // changes the simulated device, so needs --simulate
};

const std::vector<OptionRow>& option_table();

// The long options a row stands for: {"--event"}, or one for each state word
// of the --STATE row ("--missing", "--failing", ...).
std::vector<std::string> long_names(const OptionRow& row);

}  // namespace powerhost

#endif
