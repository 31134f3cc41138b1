// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the script parser: any bytes, taken line by line,
// either parse into an event, are blank, or are refused with a reason; and an
// event's own text reads back as that event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/powerhost/script_line.h"

namespace {

void check_line(std::string_view line) {
    const powerhost::ParsedLine parsed = powerhost::parse_line(line);
    if (parsed.event.has_value() && !parsed.error.empty()) {
        std::abort();  // an event and an error at once
    }
    if (!parsed.event) {
        return;
    }
    const powerhost::ParsedLine again = powerhost::parse_line(powerhost::format_event(*parsed.event));
    if (!again.event || !again.error.empty() || *again.event != *parsed.event) {
        std::abort();  // the event's text means something else
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (true) {
        const std::size_t end = input.find('\n');
        check_line(input.substr(0, end));
        if (end == std::string_view::npos) {
            return 0;
        }
        input.remove_prefix(end + 1);
    }
}
