// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the frame decoder: any bytes, as the module's process
// could write them, either decode into frames, wait for more, or stop at a
// malformed frame with a reason; nothing is read past the bytes given, and
// every frame decoded encodes back into the very bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/powerhost/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string again;
    const powerhost::DecodedFrames decoded = powerhost::decode_frames(
        bytes, [&again](const powerhost::Frame& frame) { powerhost::append_frame(again, frame); });
    if (decoded.used > size || again != bytes.substr(0, decoded.used)) {
        std::abort();  // a frame read back as something else, or past the end
    }
    return 0;
}
