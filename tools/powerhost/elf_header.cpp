// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/elf_header.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace powerhost {
namespace {

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kHostMachine = EM_ARM;
#elif defined(__i386__)
constexpr int kHostMachine = EM_386;
#elif defined(__riscv)
constexpr int kHostMachine = EM_RISCV;
#else
#error "powerhost: name this machine's ELF machine number"
#endif
// The module is loaded into this process, so the width of powerhost's own pointers decides: 8
// bytes ask for ELFCLASS64.
constexpr int kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr int kHostData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

std::string machine_name(int machine) {
    switch (machine) {
        case EM_ARM: return "ARM";
        case EM_AARCH64: return "AArch64";
        case EM_X86_64: return "x86-64";
        case EM_386: return "x86";
        case EM_RISCV: return "RISC-V";
        case EM_MIPS: return "MIPS";
        case EM_PPC: return "PowerPC";
        case EM_PPC64: return "PowerPC 64";
        default: return "machine " + std::to_string(machine);
    }
}

// Only the unusual byte order is spelled out: "64-bit AArch64", but "32-bit PowerPC (big-endian)".
std::string platform_name(int elf_class, int data, int machine) {
    return std::string(elf_class == ELFCLASS64 ? "64-bit " : "32-bit ") + machine_name(machine) +
           (data == ELFDATA2MSB ? " (big-endian)" : "");
}

std::string type_name(int type) {
    switch (type) {
        case ET_REL: return "a relocatable object (ET_REL)";
        case ET_EXEC: return "an executable (ET_EXEC)";
        case ET_CORE: return "a core dump (ET_CORE)";
        default: return "of ELF type " + std::to_string(type);
    }
}

// What a file that is neither a regular file nor a directory is.
const char* special_kind(mode_t mode) {
    if (S_ISREG(mode)) {
        return nullptr;
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    // read_file_start answers for directories before it asks here, so this is reached only when a
    // directory took the file's place between its stat and its fstat.
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    return "not a regular file";
}

// A 16-bit header field in the file's own byte order.
int field16(std::string_view bytes, std::size_t at, int data) {
    // The caller makes sure that at + 1 is inside the bytes. Little-endian 3E 00 and big-endian 00
    // 3E both give 62. The casts keep a byte above 7F from turning negative.
    const auto lo = static_cast<unsigned char>(bytes[data == ELFDATA2LSB ? at : at + 1]);
    const auto hi = static_cast<unsigned char>(bytes[data == ELFDATA2LSB ? at + 1 : at]);
    return lo | (hi << 8);
}

// Up to `count` bytes from `offset`; error is errno of a failed read.
std::string read_at(int fd, std::uint64_t offset, std::size_t count, int& error) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // pread may return less than asked, so it is repeated until the count is reached or the file
    // ends. A file shorter than that is no error: the result is just shorter, and callers have to
    // look at its size.
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            return {};
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

// The order matters: each test proves that the bytes the next one reads are there. The magic comes
// first, then the identification bytes, then the full header, whose size depends on the class
// found in them.
std::string check_elf_header(std::string_view bytes) {
    if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        return "not a shared object: not an ELF file";
    }
    if (bytes.size() < EI_NIDENT) {
        return "not a shared object: truncated ELF header";
    }
    const int elf_class = static_cast<unsigned char>(bytes[EI_CLASS]);
    const int data = static_cast<unsigned char>(bytes[EI_DATA]);
    if ((elf_class != ELFCLASS32 && elf_class != ELFCLASS64) ||
        (data != ELFDATA2LSB && data != ELFDATA2MSB) || bytes[EI_VERSION] != EV_CURRENT) {
        return "not a shared object: corrupt ELF header (class, byte order or version)";
    }
    const std::size_t header_size = elf_class == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (bytes.size() < header_size) {
        return "not a shared object: truncated ELF header";
    }
    // e_type and e_machine sit at the same offsets in both classes.
    const int type = field16(bytes, offsetof(Elf64_Ehdr, e_type), data);
    const int machine = field16(bytes, offsetof(Elf64_Ehdr, e_machine), data);
    // Tested before the type, so an executable for another machine is reported as the wrong
    // architecture. Passing also means that the header has this machine's layout and byte order,
    // which program_header_span and check_segments rely on when they copy it into a native struct.
    if (elf_class != kHostClass || data != kHostData || machine != kHostMachine) {
        return "wrong architecture: the module is built for " + platform_name(elf_class, data, machine) +
               ", this powerhost runs on " + platform_name(kHostClass, kHostData, kHostMachine);
    }
    // Position-independent executables are ET_DYN as well and pass this test.
    if (type != ET_DYN) {
        return "not a shared object: the file is " + type_name(type);
    }
    return {};
}

// Copied rather than cast, as the bytes need not be aligned for the struct; a header that is too
// short leaves the missing fields zero. The size is a product of two 16-bit fields widened first,
// so it cannot overflow. With e_phoff 64, e_phnum 9 and e_phentsize 56 the span is offset 64, size
// 504.
ProgramHeaderSpan program_header_span(std::string_view header) {
    ElfW(Ehdr) ehdr{};
    std::memcpy(&ehdr, header.data(), std::min(header.size(), sizeof ehdr));
    return {ehdr.e_phoff, std::uint64_t{ehdr.e_phnum} * ehdr.e_phentsize};
}

// Finds the farthest byte that the program headers or a PT_LOAD segment take from the file and
// compares it with the file's size. A segment at offset 4096 with p_filesz 512 needs 4608 bytes,
// so a file of 4000 is refused as cut short.
std::string check_segments(std::string_view header, std::string_view program_headers,
                           std::uint64_t file_size) {
    ElfW(Ehdr) ehdr{};
    std::memcpy(&ehdr, header.data(), std::min(header.size(), sizeof ehdr));
    // A header of another layout is the dynamic loader's to refuse.
    if (ehdr.e_phentsize != sizeof(ElfW(Phdr))) {
        return {};
    }
    const ProgramHeaderSpan span = program_header_span(header);
    std::uint64_t headers_end = 0;
    // An end past 64 bits becomes UINT64_MAX instead of wrapping to a small number that would
    // pass; the message then says "more than there can be".
    if (__builtin_add_overflow(span.offset, span.size, &headers_end)) {
        headers_end = UINT64_MAX;
    }
    const auto need = [file_size](const char* what, std::uint64_t end) {
        return "cut short: the file is " + std::to_string(file_size) + " bytes, its " + what + " need " +
               (end == UINT64_MAX ? std::string("more than there can be") : std::to_string(end)) + " bytes";
    };
    if (headers_end > file_size) {
        return need("program headers", headers_end);
    }
    std::uint64_t needed = headers_end;
    // Whole entries only: a partial one at the end of the bytes is not looked at.
    for (std::size_t at = 0; at + sizeof(ElfW(Phdr)) <= program_headers.size(); at += sizeof(ElfW(Phdr))) {
        ElfW(Phdr) phdr{};
        std::memcpy(&phdr, program_headers.data() + at, sizeof phdr);
        std::uint64_t end = 0;
        if (phdr.p_type == PT_LOAD) {
            // p_filesz, not p_memsz: the part of a segment beyond p_filesz is filled with zeros
            // and needs nothing from the file.
            if (__builtin_add_overflow(std::uint64_t{phdr.p_offset}, std::uint64_t{phdr.p_filesz}, &end)) {
                end = UINT64_MAX;
            }
            needed = std::max(needed, end);
        }
    }
    return needed <= file_size ? std::string() : need("segments", needed);
}

FileStart read_file_start(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {{}, {}, 0, errno};
    }
    if (S_ISDIR(info.st_mode)) {
        return {{}, {}, 0, EISDIR};
    }
    if (const char* kind = special_kind(info.st_mode); kind != nullptr) {
        return {{}, {}, 0, 0, kind};
    }
    // Non-blocking: should the file have turned into a FIFO since, the open
    // still returns, and the second look refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return {{}, {}, 0, errno};
    }
    // The open file is looked at again because the path may name something else by now. If the
    // mode still says regular, it was fstat that failed and its errno is returned; otherwise the
    // error is 0 and the kind is named.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        close(fd);
        return {{}, {}, 0, S_ISREG(info.st_mode) ? error : 0, special_kind(info.st_mode)};
    }
    FileStart start;
    start.size = static_cast<std::uint64_t>(info.st_size);
    // The 64-bit header is the larger one, so this is enough for check_elf_header to judge a file
    // of either class.
    start.bytes = read_at(fd, 0, sizeof(Elf64_Ehdr), start.error);
    if (start.error == 0 && start.bytes.size() >= sizeof(ElfW(Ehdr))) {
        // Read only as far as the file goes: a cut-short file is refused
        // before anything maps what is not there.
        const ProgramHeaderSpan span = program_header_span(start.bytes);
        // Nothing has checked the header yet, so the offset may be any number. This test also
        // keeps the subtraction below from wrapping.
        if (span.offset < start.size) {
            // 4 MiB, a bound on what a nonsense header can make powerhost read. A real table fits:
            // 65535 entries of 56 bytes are 3669960 bytes.
            constexpr std::uint64_t kMost = std::uint64_t{1} << 22;
            const std::uint64_t size = std::min({span.size, start.size - span.offset, kMost});
            start.program_headers = read_at(fd, span.offset, static_cast<std::size_t>(size), start.error);
        }
    }
    close(fd);
    // A failed read of either part drops both, so an error does not come with half the data.
    if (start.error != 0) {
        return {{}, {}, 0, start.error};
    }
    return start;
}

}  // namespace powerhost
