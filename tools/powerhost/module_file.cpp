// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/module_file.h"

#include <cerrno>
#include <cstring>

#include "tools/powerhost/elf_header.h"

namespace powerhost {
namespace {

// Takes an errno value; one without wording of its own falls to strerror, so EACCES gives "cannot
// read the file: Permission denied".
std::string file_error(int error) {
    switch (error) {
        case ENOENT: return "no such file";
        case EISDIR: return "a directory, not a module file";
        default: return std::string("cannot read the file: ") + std::strerror(error);
    }
}

}  // namespace

std::string module_file_error(const std::string& path) {
    const FileStart start = read_file_start(path);
    // Tested ahead of the error, so a file that has both is named by its kind.
    if (start.special != nullptr) {
        return std::string(start.special) + ", not a module file";
    }
    if (start.error != 0) {
        return file_error(start.error);
    }
    // check_segments runs only on bytes whose header passed here.
    if (std::string error = check_elf_header(start.bytes); !error.empty()) {
        return error;
    }
    return check_segments(start.bytes, start.program_headers, start.size);
}

}  // namespace powerhost
