// SPDX-License-Identifier: Apache-2.0
// One line of the event script, one event a line: the event kinds and the parser.
// Parsing is a pure function of the line's text, so the unit tests and the
// fuzzer use it without loading anything.
//
//   init                         the module's start-up
//   interactive on|off|N         N any signed 32-bit number
//   hint NAME|N [DATA]           NAME lower-case, e.g. interaction; DATA the pointer value
//   boost N                      the exported touch_boost, N unsigned 32-bit
//   device NODE STATE            the device changes a node's state between two events
//   # comment                    also after an event; blank lines are skipped
//
// Numbers are decimal (a leading 0 stays decimal) or hexadecimal with 0x, with
// a '-' only where negative values exist. Out of range is an error, never a wrap.
#ifndef TOOLS_POWERHOST_SCRIPT_LINE_H
#define TOOLS_POWERHOST_SCRIPT_LINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tools/powerhost/profile.h"

namespace powerhost {

struct InitEvent {
    bool operator==(const InitEvent&) const = default;
};

struct InteractiveEvent {
    std::int32_t on = 0;
    bool operator==(const InteractiveEvent&) const = default;
};

struct HintEvent {
    std::int32_t hint = 0;
    std::uintptr_t data = 0;  // handed to the module as the data pointer
    bool operator==(const HintEvent&) const = default;
};

struct BoostEvent {
    std::uint32_t value = 0;
    bool operator==(const BoostEvent&) const = default;
};

// Not a call into the module: the device itself changes a node's state.
struct DeviceChange {
    NodeSetting setting;
    bool operator==(const DeviceChange&) const = default;
};

using Event = std::variant<InitEvent, InteractiveEvent, HintEvent, BoostEvent, DeviceChange>;

// An event, nothing (a blank or comment line), or why the line is malformed.
struct ParsedLine {
    std::optional<Event> event;
    std::string error;  // empty when the line is well formed
};

ParsedLine parse_line(std::string_view line);

// The event as a script line; parse_line reads it back as the same event.
std::string format_event(const Event& event);

// The script name of a hint value, empty for values without one.
std::string_view hint_name(std::int32_t hint);

}  // namespace powerhost

#endif
