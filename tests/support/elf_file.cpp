// SPDX-License-Identifier: Apache-2.0
#include "tests/support/elf_file.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace elf {
namespace {

// Copies a T out of the file's bytes at offset, or returns false and leaves out untouched when it
// would run past the end. Subtracting offset from the size, once offset is known not to exceed it,
// keeps this check from wrapping: with 100 bytes and a 52-byte T, offset 48 fits and 49 does not.
template <typename T>
bool load(const std::string& bytes, std::uint64_t offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    // Copied rather than read through a cast pointer, since offset need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The name that starts index bytes into the string table at file offset table, up to its first
// NUL. A start at or past the end of the file gives an empty name.
std::string string_at(const std::string& bytes, std::uint64_t table, std::uint64_t index) {
    if (table + index >= bytes.size()) {
        return {};
    }
    return std::string(bytes.c_str() + table + index);
}

// One body serves both ELF classes, whose structs share their field names. Fields are taken
// without byte swapping, so the host must have the file's byte order. On an error, file keeps what
// was filled in before it.
template <typename Ehdr, typename Phdr, typename Shdr, typename Sym, typename Dyn>
void parse(const std::string& bytes, File& file) {
    Ehdr header;
    if (!load(bytes, 0, header)) {
        file.error = "truncated header";
        return;
    }
    file.type = header.e_type;
    file.machine = header.e_machine;
    file.flags = header.e_flags;

    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Phdr ph;
        // Entries are stepped by the size the header states, not by sizeof(Phdr): with e_phoff 52
        // and e_phentsize 32, entry 2 is at 116.
        if (!load(bytes, header.e_phoff + std::uint64_t{i} * header.e_phentsize, ph)) {
            file.error = "truncated program headers";
            return;
        }
        file.segments.push_back({ph.p_type, ph.p_flags});
    }

    // All section headers are loaded before one is interpreted, because sh_link may name a later
    // section.
    std::vector<Shdr> sections(header.e_shnum);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        if (!load(bytes, header.e_shoff + std::uint64_t{i} * header.e_shentsize, sections[i])) {
            file.error = "truncated section headers";
            return;
        }
    }
    for (const Shdr& section : sections) {
        if (section.sh_link >= sections.size()) {
            continue;
        }
        // For the two section types handled below, sh_link is the index of the string table their
        // names are in.
        const std::uint64_t strings = sections[section.sh_link].sh_offset;
        if (section.sh_type == SHT_DYNSYM) {
            // Entry 0 of a symbol table is reserved and names nothing, so the walk starts at the
            // second.
            for (std::uint64_t at = section.sh_offset + sizeof(Sym);
                 at + sizeof(Sym) <= section.sh_offset + section.sh_size; at += sizeof(Sym)) {
                Sym sym;
                load(bytes, at, sym);
                // The binding is the upper half of st_info: 0x12 gives 1, STB_GLOBAL.
                const int binding = sym.st_info >> 4;
                if (binding != STB_GLOBAL && binding != STB_WEAK) {
                    continue;
                }
                const std::string name = string_at(bytes, strings, sym.st_name);
                if (sym.st_shndx == SHN_UNDEF) {
                    file.imports.insert(name);
                } else {
                    file.exports.insert(name);
                    file.export_sizes[name] = sym.st_size;
                }
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::uint64_t at = section.sh_offset;
                 at + sizeof(Dyn) <= section.sh_offset + section.sh_size; at += sizeof(Dyn)) {
                Dyn dyn;
                load(bytes, at, dyn);
                // DT_NULL ends the array and is not recorded itself; entries after it are padding.
                if (dyn.d_tag == DT_NULL) {
                    break;
                }
                file.dynamic.push_back({static_cast<std::int64_t>(dyn.d_tag), dyn.d_un.d_val});
                if (dyn.d_tag == DT_NEEDED) {
                    file.needed.push_back(string_at(bytes, strings, dyn.d_un.d_val));
                } else if (dyn.d_tag == DT_SONAME) {
                    file.soname = string_at(bytes, strings, dyn.d_un.d_val);
                }
            }
        }
    }
}

}  // namespace

bool File::has_tag(std::int64_t tag) const {
    return std::any_of(dynamic.begin(), dynamic.end(), [tag](const DynamicTag& d) { return d.tag == tag; });
}

// The first entry wins when a tag is repeated. A tag that is present may also hold 0, which only
// has_tag tells from an absent one.
std::uint64_t File::tag_value(std::int64_t tag) const {
    const auto it =
        std::find_if(dynamic.begin(), dynamic.end(), [tag](const DynamicTag& d) { return d.tag == tag; });
    return it == dynamic.end() ? 0 : it->value;
}

File read(const std::string& path) {
    File file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = "cannot open " + path;
        return file;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked first, so that the magic, class and data bytes read here and below are
    // all within the file.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        file.error = "not an ELF file";
        return file;
    }
    file.elf_class = static_cast<unsigned char>(bytes[EI_CLASS]);
    file.data = static_cast<unsigned char>(bytes[EI_DATA]);
    if (file.data != ELFDATA2LSB) {
        file.error = "not little-endian";
        return file;
    }
    if (file.elf_class == ELFCLASS32) {
        parse<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn>(bytes, file);
    } else if (file.elf_class == ELFCLASS64) {
        parse<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn>(bytes, file);
    } else {
        file.error = "unknown ELF class";
    }
    return file;
}

}  // namespace elf
