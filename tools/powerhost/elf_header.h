// SPDX-License-Identifier: Apache-2.0
// The module file's ELF header, read before dlopen: the dynamic loader's
// messages for a file of the wrong kind or machine are vague ("invalid ELF
// header", "wrong ELF class"), these name what the file is.
#ifndef TOOLS_POWERHOST_ELF_HEADER_H
#define TOOLS_POWERHOST_ELF_HEADER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace powerhost {

// Why the bytes cannot be a shared object for this machine; empty when they
// can. Only the header is looked at.
std::string check_elf_header(std::string_view bytes);

// Why the loadable segments or the program headers of a file of `file_size`
// bytes do not lie inside it; empty when they do, or when the header leaves
// it to the dynamic loader to refuse. `header` passed check_elf_header;
// `program_headers` are the bytes from its e_phoff on, as many as there are.
std::string check_segments(std::string_view header, std::string_view program_headers,
                           std::uint64_t file_size);
// Where the program headers lie: [offset, offset + size).
struct ProgramHeaderSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
ProgramHeaderSpan program_header_span(std::string_view header);

// The first bytes of a file, as many as the header needs.
struct FileStart {
    std::string bytes;
    std::string program_headers;    // as much of them as the file holds
    std::uint64_t size = 0;         // the file's size
    int error = 0;                  // errno of the failure; EISDIR for a directory
    const char* special = nullptr;  // "a FIFO", ...: a file that is not opened at all
};
// Refuses a file that is not a regular file before opening it: opening a
// FIFO for reading waits for a writer, a device's open may act.
FileStart read_file_start(const std::string& path);

}  // namespace powerhost

#endif
