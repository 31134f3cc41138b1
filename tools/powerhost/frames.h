// SPDX-License-Identifier: Apache-2.0
// The messages the module's process sends powerhost's over the report
// stream: the stage it is in, each file call the simulated device traced,
// each node as it changed, text for standard output, and how the run ended.
// The bytes come from the process that runs the module's code, so decoding
// trusts none of them: every length, kind and value is checked, and the
// first malformed frame is told, not guessed at.
#ifndef TOOLS_POWERHOST_FRAMES_H
#define TOOLS_POWERHOST_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/call.h"
#include "sim/node.h"
#include "tools/powerhost/stage.h"

namespace powerhost {

// A text in a frame holds at most this many bytes: the module's process cuts
// a longer one (a 1 MiB path the module opened) and sends its length beside it.
constexpr std::size_t kFrameTextLimit = std::size_t{64} << 10;
// No frame is longer; one that claims more is the stream broken.
constexpr std::size_t kFrameLimit = 4 * kFrameTextLimit;

struct StageFrame {
    Stage stage = Stage::starting;
    std::uint32_t event = 0;  // the event's index, or the last one run while idle
};

// A file call the simulated device traced.
struct CallFrame {
    sim::Call call;               // its path and bytes cut at kFrameTextLimit
    std::uint64_t path_size = 0;  // the path's whole length
};

struct NodeFrame {
    std::string path;
    std::optional<sim::Node> node;  // nothing: removed
};

// For powerhost's standard output: the record, the events as they run, the
// module's log lines.
struct TextFrame {
    std::string text;
};

enum class Ending : std::uint8_t {
    done,           // every event ran
    event_refused,  // a line was refused; text says which and why
    load_refused,   // the module is not one powerhost drives; text says why
    out_of_memory,  // in the module's process
};

struct OutcomeFrame {
    Ending ending = Ending::done;
    std::string text;
};

using Frame = std::variant<StageFrame, CallFrame, NodeFrame, TextFrame, OutcomeFrame>;

// Texts longer than kFrameTextLimit are cut.
void append_frame(std::string& out, const Frame& frame);

struct DecodedFrames {
    std::size_t used = 0;  // the bytes of the frames handed on
    std::string error;     // the first malformed frame, in a few words; empty when none was
};

// Hands each whole frame at the front of bytes to take, in order, and stops
// at the first malformed one; a frame cut short at the end is left for the
// next call.
DecodedFrames decode_frames(std::string_view bytes, const std::function<void(Frame&)>& take);

}  // namespace powerhost

#endif
