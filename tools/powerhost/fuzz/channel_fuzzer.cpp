// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the report channel's reader, with the fuzzer as the
// writer that the module's code can be: it writes any bytes into the ring and
// any values into the counts, the reader's included, and the reader takes.
// Each take either hands on exactly the bytes between what the reader took
// before and the writer's count, never more than the ring holds, or refuses
// a count that cannot be and hands on nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/powerhost/report_channel.h"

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

constexpr std::size_t kCapacity = powerhost::ReportChannel::kCapacity;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    powerhost::ReportChannel channel(error);
    if (!error.empty()) {
        return 0;
    }
    powerhost_stream_memory& memory = channel.memory();
    std::uint64_t taken = 0;  // what the reader has handed on, as this target counts it
    std::string out;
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
                if (channel.take(out)) {
                    const std::size_t handed = out.size() - before;
                    if (written < taken || written - taken > kCapacity || handed != written - taken) {
                        std::abort();  // took what no writer can have written
                    }
                    for (std::size_t i = 0; i < handed; ++i) {
                        if (out[before + i] != memory.data[(taken + i) % kCapacity]) {
                            std::abort();  // handed on other bytes than the ring holds
                        }
                    }
                    taken = written;
                } else if (out.size() != before || (written >= taken && written - taken <= kCapacity)) {
                    std::abort();  // refused a count that can be, or handed on part of one that cannot
                }
            }
        }
    }
    return 0;
}
