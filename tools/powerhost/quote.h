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

}  // namespace powerhost

#endif
