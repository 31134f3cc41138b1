// SPDX-License-Identifier: Apache-2.0
// Reads what the loader sees of an ELF shared object: header, segments,
// dynamic tags, the dynamic symbol table and the needed libraries.
#ifndef TESTS_SUPPORT_ELF_FILE_H
#define TESTS_SUPPORT_ELF_FILE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace elf {

struct Segment {
    std::uint32_t type;
    std::uint32_t flags;
};

struct DynamicTag {
    std::int64_t tag;
    std::uint64_t value;
};

struct File {
    std::string error;  // empty when the file was read
    int elf_class = 0;  // ELFCLASS32 or ELFCLASS64
    int data = 0;       // ELFDATA2LSB ...
    int type = 0;       // ET_DYN ...
    int machine = 0;    // EM_ARM ...
    std::uint32_t flags = 0;
    std::vector<Segment> segments;
    std::vector<DynamicTag> dynamic;
    std::set<std::string> exports;  // defined global or weak dynamic symbols
    std::map<std::string, std::uint64_t> export_sizes;
    std::set<std::string> imports;  // undefined dynamic symbols
    std::vector<std::string> needed;
    std::string soname;  // DT_SONAME, empty when absent

    bool has_tag(std::int64_t tag) const;
    std::uint64_t tag_value(std::int64_t tag) const;  // 0 when absent
};

File read(const std::string& path);

}  // namespace elf

#endif
