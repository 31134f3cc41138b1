// SPDX-License-Identifier: Apache-2.0
// Input quoted in messages: escaped, so that no control byte reaches the
// terminal, and cut short, so that a 10 MB line makes a short message.
#ifndef TOOLS_POWERHOST_QUOTE_H
#define TOOLS_POWERHOST_QUOTE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace powerhost {

// Escapes as the trace does (\0 \n \t \" \\ \xNN).
std::string escaped(std::string_view text);

// "text" escaped; past `limit` escaped characters, the start and the length:
//   "boost 11111111..." (10485766 bytes)
std::string quoted(std::string_view text, std::size_t limit = 80);

// A file name or other input word in a message: escaped and bounded, not
// quoted; an empty one shows as "".
std::string shown(std::string_view text, std::size_t limit = 200);

// Bytes outside printable ASCII as \xNN, the rest as they are: for lines
// already escaped in part, such as trace lines with a path from the module.
std::string printable(std::string_view text);

// Bytes outside printable ASCII escaped as the trace escapes them (\0 \t \n
// \xNN), the rest as they are, quotes and backslashes included: for text
// shown as it was written, such as a module's log line. With keep_newlines a
// newline stays a line break.
std::string controls_escaped(std::string_view text, bool keep_newlines = false);
// The same, appended to out.
void append_controls_escaped(std::string& out, std::string_view text, bool keep_newlines);

// shown() of a text of which only the start is at hand: `size` is its whole length.
std::string shown_start(std::string_view start, std::size_t size, std::size_t limit = 200);

}  // namespace powerhost

#endif
