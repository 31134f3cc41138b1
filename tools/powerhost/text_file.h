// SPDX-License-Identifier: Apache-2.0
// Reads a script, a profile or a pipe whole, so that a read error, a
// directory or running out of memory is an error with a reason, never an
// early end of file.
#ifndef TOOLS_POWERHOST_TEXT_FILE_H
#define TOOLS_POWERHOST_TEXT_FILE_H

#include <string>
#include <string_view>

namespace powerhost {

struct TextFile {
    std::string text;
    std::string error;  // why the file could not be read; empty when it was
};

// The name that stands for standard input, which only one file of a run can be.
inline constexpr std::string_view kStandardInput = "-";

// kStandardInput is standard input, read to its end.
TextFile read_text_file(const std::string& path);
// What fd holds, read to its end; fd stays open.
TextFile read_text(int fd);

// Takes the next line off the front of rest, without its newline; false at
// the end. A last line without a newline still counts.
bool next_line(std::string_view& rest, std::string_view& line);

}  // namespace powerhost

#endif
