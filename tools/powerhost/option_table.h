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

// Takes the option as it was spelt, with its value (nothing for a flag);
// empty when taken, otherwise the error.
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

// The row of an option as written ("-e", "--event", "--missing"), or null.
const OptionRow* find_option(std::string_view spelt);

}  // namespace powerhost

#endif
