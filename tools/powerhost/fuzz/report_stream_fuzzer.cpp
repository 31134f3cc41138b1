// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the report stream's reader, with the fuzzer as the
// writer that the module's code can be: it writes any bytes into the ring and
// any values into the counts, the reader's included, and the reader takes.
// Each take either hands on exactly the bytes between what the reader took
// before and the writer's count, never more than the ring holds, and zeroes
// them in the ring; or refuses a count that cannot be and hands on nothing,
// and the whole ring from the reader's count on is there to read regardless.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/powerhost/report_stream.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    template <typename T>
    T get() {
        T value{};
        const std::size_t n = std::min(sizeof value, size_);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    std::size_t take(std::size_t most, const std::uint8_t** bytes) {
        const std::size_t n = std::min(most, size_);
        *bytes = data_;
        data_ += n;
        size_ -= n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

constexpr std::size_t kCapacity = powerhost::ReportStream::kCapacity;

// The ring's bytes from `from` on, as many as asked, round the end.
std::string ring_bytes(const powerhost_stream_memory& memory, std::uint64_t from, std::size_t count) {
    const auto start = static_cast<std::size_t>(from % kCapacity);
    const std::size_t first = std::min(count, kCapacity - start);
    std::string bytes(memory.data + start, first);
    bytes.append(memory.data, count - first);
    return bytes;
}

// Whether the ring holds these bytes from `from` on.
bool same_as_ring(const powerhost_stream_memory& memory, std::uint64_t from, std::string_view bytes) {
    const auto start = static_cast<std::size_t>(from % kCapacity);
    const std::size_t first = std::min(bytes.size(), kCapacity - start);
    return bytes.substr(0, first) == std::string_view(memory.data + start, first) &&
           bytes.substr(first) == std::string_view(memory.data, bytes.size() - first);
}

// Whether the ring holds only zeros there.
bool zeroes(const powerhost_stream_memory& memory, std::uint64_t from, std::size_t count) {
    const auto start = static_cast<std::size_t>(from % kCapacity);
    const std::size_t first = std::min(count, kCapacity - start);
    const auto zero = [](char c) { return c == '\0'; };
    return std::all_of(memory.data + start, memory.data + start + first, zero) &&
           std::all_of(memory.data, memory.data + (count - first), zero);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    powerhost::ReportStream stream(error);
    if (!error.empty()) {
        return 0;
    }
    powerhost_stream_memory& memory = stream.memory();
    std::uint64_t taken = 0;  // what the reader has handed on, as this target counts it
    std::string out;
    bool read_regardless = false;
    Input input(data, size);
    while (!input.empty()) {
        switch (input.get<std::uint8_t>() % 4) {
            case 0: {  // bytes into the ring, from where the writer's count says
                const std::uint8_t* bytes = nullptr;
                const std::size_t n = input.take(input.get<std::uint16_t>(), &bytes);
                for (std::size_t i = 0; i < n; ++i) {
                    memory.data[(memory.written + i) % kCapacity] = static_cast<char>(bytes[i]);
                }
                break;
            }
            case 1: memory.written = input.get<std::uint64_t>(); break;
            case 2: memory.taken = input.get<std::uint64_t>(); break;
            default: {
                const std::size_t before = out.size();
                const std::uint64_t written = memory.written;
                const bool can_be = written >= taken && written - taken <= kCapacity;
                const std::string held = ring_bytes(memory, taken, can_be ? written - taken : 0);
                if (stream.take(out)) {
                    if (!can_be || out.compare(before, std::string::npos, held) != 0) {
                        std::abort();  // took what no writer can have written, or bytes the ring had not
                    }
                    if (!zeroes(memory, taken, held.size())) {
                        std::abort();  // left what it took in the ring
                    }
                    taken = written;
                } else if (out.size() != before || can_be) {
                    std::abort();  // refused a count that can be, or handed on part of one that cannot
                } else if (!read_regardless) {
                    // Once, as the reader does when a take is refused: the run ends there.
                    read_regardless = true;
                    // Kept from run to run: a megabyte each time would slow the fuzzer down.
                    static std::string left;
                    left.clear();
                    stream.take_regardless(left);
                    if (left.size() != kCapacity || !same_as_ring(memory, taken, left)) {
                        std::abort();  // handed on other bytes than the ring holds from where the reader is
                    }
                }
            }
        }
    }
    return 0;
}
