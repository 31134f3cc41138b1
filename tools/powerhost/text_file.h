// Reads a script or profile whole, so that a read error, a directory or
// running out of memory is an error with a reason, never an early end of file.
#ifndef TOOLS_POWERHOST_TEXT_FILE_H
#define TOOLS_POWERHOST_TEXT_FILE_H

#include <string>
#include <vector>

namespace powerhost {

struct TextFile {
    std::vector<std::string> lines;  // without their newlines
    std::string error;               // why the file could not be read; empty when it was
};

// "-" is standard input, read to its end. A last line without a newline
// still counts.
TextFile read_text_file(const std::string& path);

}  // namespace powerhost

#endif
