// SPDX-License-Identifier: Apache-2.0
// What --help and --version print, made from the option table
// (option_table.h), the event forms, the nodes and the exit codes; the man
// page (man_page.cpp) is made from the same parts.
#ifndef TOOLS_POWERHOST_HELP_TEXT_H
#define TOOLS_POWERHOST_HELP_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace powerhost {

// What --help prints.
std::string help_text();
// What --version prints: "powerhost 1.0".
std::string version_text();

// The usage line and the paragraph under it, for --help and the man page.
extern const std::string_view kSynopsis;
extern const std::string_view kDescription;
// How options and their values may be written, under the options.
extern const std::string_view kOptionForms;
// The forms of the event script's lines, and the nodes, as --help shows them.
const std::vector<std::string_view>& event_forms();
std::string event_summary();
std::string node_summary();

}  // namespace powerhost

#endif
