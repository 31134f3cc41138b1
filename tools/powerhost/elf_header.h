// The module file's ELF header, read before dlopen: the dynamic loader's
// messages for a file of the wrong kind or machine are vague ("invalid ELF
// header", "wrong ELF class"), these name what the file is.
#ifndef TOOLS_POWERHOST_ELF_HEADER_H
#define TOOLS_POWERHOST_ELF_HEADER_H

#include <string>
#include <string_view>

namespace powerhost {

// Why the bytes cannot be a shared object for this machine; empty when they
// can. Only the header is looked at.
std::string check_elf_header(std::string_view bytes);

// The first bytes of a file, as many as the header needs.
struct FileStart {
    std::string bytes;
    int error = 0;                  // errno of the failure; EISDIR for a directory
    const char* special = nullptr;  // "a FIFO", ...: a file that is not opened at all
};
// Refuses a file that is not a regular file before opening it: opening a
// FIFO for reading waits for a writer, a device's open may act.
FileStart read_file_start(const std::string& path);

}  // namespace powerhost

#endif
