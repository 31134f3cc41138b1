// SPDX-License-Identifier: Apache-2.0
#include "tests/powerhost/end_to_end/support/elf_patch.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "tests/powerhost/end_to_end/support/host_elf.h"
#include "tests/powerhost/end_to_end/support/powerhost_run.h"

namespace powerhost_test {
namespace {

using namespace host_elf;

// An unreadable file gives an empty string, on which the first read_at of an ELF structure throws.
std::string bytes_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copied out with memcpy because an offset in the file need not be aligned for T.
template <typename T>
T read_at(const std::string& bytes, std::size_t at) {
    T value{};
    if (at + sizeof value > bytes.size()) {
        throw std::runtime_error("ELF structure past the end of the file");
    }
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Checks no bounds, unlike read_at: the whole of T must fit in bytes from `at` on.
template <typename T>
void write_at(std::string& bytes, std::size_t at, const T& value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The section of that name.
Shdr section(const std::string& bytes, std::string_view name) {
    const auto header = read_at<Ehdr>(bytes, 0);
    // e_shstrndx is the index of the section that holds the section names; each sh_name is an
    // offset into it.
    const auto names = read_at<Shdr>(bytes, header.e_shoff + header.e_shstrndx * sizeof(Shdr));
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const auto s = read_at<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        if (std::strcmp(bytes.data() + names.sh_offset + s.sh_name, std::string(name).c_str()) == 0) {
            return s;
        }
    }
    throw std::runtime_error("no section " + std::string(name));
}

std::uint32_t gnu_hash(std::string_view name) {
    // Unsigned 32-bit arithmetic wraps as the loader's own hash does. "HMI" goes 5381, 177645,
    // 5862362, 193458019.
    return std::accumulate(name.begin(), name.end(), std::uint32_t{5381},
                           [](std::uint32_t h, char c) { return h * 33 + static_cast<unsigned char>(c); });
}

}  // namespace

std::string with_version_need_on_no_file(const std::string& module, std::string_view name) {
    std::string bytes = bytes_of(module);
    const Shdr need = section(bytes, ".gnu.version_r");
    const Shdr strings = section(bytes, ".dynstr");
    const std::string_view table(bytes.data() + strings.sh_offset, strings.sh_size);
    // Length 4 takes the closing NUL into the search, so "HMI" has to end a string there. The
    // position counts from the start of .dynstr, which is how vn_file counts too.
    const auto at = table.find(std::string_view("HMI\0", 4));
    auto entry = read_at<Verneed>(bytes, need.sh_offset);
    entry.vn_file = static_cast<Word>(at);
    write_at(bytes, need.sh_offset, entry);
    return scratch_file(name, bytes);
}

std::string with_broken_record_bucket(const std::string& module, std::string_view name) {
    std::string bytes = bytes_of(module);
    const Shdr hash = section(bytes, ".gnu.hash");
    const auto buckets = read_at<std::uint32_t>(bytes, hash.sh_offset);
    const auto bloom_words = read_at<std::uint32_t>(bytes, hash.sh_offset + 8);
    // Four 4-byte words come first (16 bytes), then the bloom filter in words of pointer size:
    // with 2 of them on a 64-bit machine the buckets start at 16 + 2 * 8 = 32.
    const std::size_t first_bucket = hash.sh_offset + 16 + bloom_words * sizeof(std::uintptr_t);
    // With 3 buckets, 193458019 % 3 is 1, so the word 4 bytes into the buckets is overwritten.
    write_at(bytes, first_bucket + std::size_t{4} * (gnu_hash("HMI") % buckets), std::uint32_t{0x3fffffff});
    return scratch_file(name, bytes);
}

std::string with_bytes_replaced(const std::string& module, std::string_view from, std::string_view to,
                                std::string_view name) {
    std::string bytes = bytes_of(module);
    // The search goes on behind the replacement, so a `to` that contains `from` is not replaced
    // again. Equal lengths keep the file's offsets valid.
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
    }
    return scratch_file(name, bytes);
}

}  // namespace powerhost_test
