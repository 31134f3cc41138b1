// The messages the module's process sends powerhost's over the report
// channel: the stage it is in, each event the simulated device recorded, each
// node as it changed, lines for standard error, and how the run ended.
#ifndef TOOLS_POWERHOST_FRAMES_H
#define TOOLS_POWERHOST_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/fake_kernel.h"
#include "tools/powerhost/stage.h"

namespace powerhost {

struct StageFrame {
    Stage stage = Stage::starting;
    std::uint32_t event = 0;  // the event's index, or the last one run while idle
    std::int64_t at_ns = 0;   // monotonic_ns() when the stage began
};

// CLOCK_MONOTONIC in nanoseconds: the same clock in both processes.
std::int64_t monotonic_ns();

struct NodeFrame {
    std::string path;
    std::optional<sim::Node> node;  // nothing: removed
};

// One line for standard error, without the "powerhost: " in front.
struct MessageFrame {
    std::string text;
};

enum class Ending : std::uint8_t {
    done,           // every event ran
    event_refused,  // a line was refused; its message came before
    load_refused,   // the module is not one powerhost drives; text says why
    output_failed,  // standard output could not be written; error is errno
    out_of_memory,  // in the module's process
};

struct OutcomeFrame {
    Ending ending = Ending::done;
    int error = 0;
    std::string text;
};

using Frame = std::variant<StageFrame, sim::Event, NodeFrame, MessageFrame, OutcomeFrame>;

void append_frame(std::string& out, const Frame& frame);

// Hands each whole frame at the front of bytes to take and returns the bytes
// they used; a frame cut short at the end is left for the next call.
std::size_t decode_frames(std::string_view bytes, const std::function<void(Frame&)>& take);

}  // namespace powerhost

#endif
