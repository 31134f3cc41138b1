// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/script_line.h"

#include <hardware/power.h>

#include <array>
#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace powerhost {
namespace {

// Turns one line of a script into an event, or into a message that says why it is not one, and
// turns events back into text. parse_line rejects control characters, splits the line into words
// and picks a parser by the first word. That parser checks the word count before it reads an
// argument, and uses to_number for numbers. format_event goes the other way and shares the hint
// table with parse_hint, so a hint given by number prints by name if it has one.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 9> kHints = {{
    {"vsync", POWER_HINT_VSYNC},
    {"interaction", POWER_HINT_INTERACTION},
    {"video_encode", POWER_HINT_VIDEO_ENCODE},
    {"video_decode", POWER_HINT_VIDEO_DECODE},
    {"low_power", POWER_HINT_LOW_POWER},
    {"sustained_performance", POWER_HINT_SUSTAINED_PERFORMANCE},
    {"vr_mode", POWER_HINT_VR_MODE},
    {"launch", POWER_HINT_LAUNCH},
    {"disable_touch", POWER_HINT_DISABLE_TOUCH},
}};

constexpr std::string_view kNumberForm = "a number (decimal, or hexadecimal with 0x)";

// Carriage return counts as a space, so lines that end in CR LF parse like the others.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Words up to the first one that starts with '#'.
std::vector<std::string_view> words_of(std::string_view line) {
    // The words are views into line and are valid only as long as its text is.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (is_space(line[at])) {
            ++at;
            continue;
        }
        // Tested only where a word starts: "boost 1 # x" has two words, while "boost 1#x" has the
        // argument "1#x", which then fails as a number.
        if (line[at] == '#') {
            break;
        }
        std::size_t end = at;
        while (end < line.size() && !is_space(line[end])) {
            ++end;
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Kept apart so that the message can give the allowed range for a number that is well formed but
// too large or too small.
enum class NumberFault { none, malformed, out_of_range };

template <typename T>
struct Number {
    T value{};
    NumberFault fault = NumberFault::none;
};

template <typename T>
Number<T> to_number(std::string_view text) {
    bool negative = false;
    // The sign comes off before the prefix is looked at, so "-0x10" is read as -16.
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal, stops at the x and
    // is malformed.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars takes no sign for an unsigned type: a second '-' is junk.
    std::uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    // Tested before the range: from_chars passes over all the digits even when the value
    // overflows, so a huge number followed by junk is malformed, not out of range. A lone "-"
    // leaves empty text and ends here too.
    if (text.empty() || stop != end || error == std::errc::invalid_argument) {
        return {T{}, NumberFault::malformed};
    }
    if (error == std::errc::result_out_of_range) {
        return {T{}, NumberFault::out_of_range};
    }
    using Limits = std::numeric_limits<T>;
    if (!negative) {
        // Nothing wraps: 0xffffffff for a 32-bit signed type is out of range, not -1.
        if (magnitude > static_cast<std::uint64_t>(Limits::max())) {
            return {T{}, NumberFault::out_of_range};
        }
        return {static_cast<T>(magnitude), NumberFault::none};
    }
    if constexpr (std::is_signed_v<T>) {
        // One more than the maximum, 2147483648 for 32 bits. So "-2147483648" gives the minimum
        // and "-2147483649" is out of range.
        const std::uint64_t lowest = static_cast<std::uint64_t>(Limits::max()) + 1;
        if (magnitude > lowest) {
            return {T{}, NumberFault::out_of_range};
        }
        // The minimum's magnitude does not fit T itself.
        return {magnitude == lowest ? Limits::min() : static_cast<T>(-static_cast<T>(magnitude)),
                NumberFault::none};
    } else {
        // An unsigned type takes no minus sign at all, so even "-0" ends here.
        return {T{}, NumberFault::out_of_range};
    }
}

template <typename T>
std::string range_of() {
    return std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
}

// The error for a number that did not parse, naming what it was for.
template <typename T>
std::string number_error(std::string_view what, NumberFault fault) {
    if (fault == NumberFault::out_of_range) {
        return std::string(what) + " is out of range: " + range_of<T>();
    }
    return std::string(what) + " takes " + std::string(kNumberForm);
}

// An error without an event. parse_line returns neither for a blank or comment line, so callers
// must test both members.
ParsedLine failed(std::string error) { return {std::nullopt, std::move(error)}; }

ParsedLine parse_init(const std::vector<std::string_view>& words) {
    if (words.size() != 1) {
        return failed("init takes no arguments");
    }
    return {InitEvent{}, {}};
}

ParsedLine parse_interactive(const std::vector<std::string_view>& words) {
    if (words.size() != 2) {
        return failed("interactive takes one argument: on, off or " + std::string(kNumberForm));
    }
    if (words[1] == "on") {
        return {InteractiveEvent{1}, {}};
    }
    if (words[1] == "off") {
        return {InteractiveEvent{0}, {}};
    }
    // Numbers other than 0 and 1 are passed on as they are, so a script can give the module such
    // values.
    const auto on = to_number<std::int32_t>(words[1]);
    if (on.fault != NumberFault::none) {
        return failed(on.fault == NumberFault::malformed
                          ? "interactive takes on, off or " + std::string(kNumberForm)
                          : number_error<std::int32_t>("interactive", on.fault));
    }
    return {InteractiveEvent{on.value}, {}};
}

// Decides which error a bad word gets: "9x" is reported as a bad number, "foo" as an unknown hint
// name.
bool starts_like_number(std::string_view word) {
    return !word.empty() && (word.front() == '-' || (word.front() >= '0' && word.front() <= '9'));
}

ParsedLine parse_hint(const std::vector<std::string_view>& words) {
    if (words.size() < 2 || words.size() > 3) {
        return failed("hint takes a name or a number, then optionally data (a number)");
    }
    HintEvent event;
    if (starts_like_number(words[1])) {
        const auto hint = to_number<std::int32_t>(words[1]);
        if (hint.fault != NumberFault::none) {
            return failed(number_error<std::int32_t>("hint", hint.fault));
        }
        event.hint = hint.value;
    } else {
        // Doubles as the list for the message and as the sign of a miss. "video_encode" gathers
        // "vsync, interaction, " and then clears it; a word that matches nothing leaves the full
        // list, which the test below finds non-empty.
        std::string names;
        for (const auto& [name, value] : kHints) {
            if (words[1] == name) {
                event.hint = value;
                names.clear();
                break;
            }
            names += std::string(name) + ", ";
        }
        if (!names.empty()) {
            return failed("unknown hint name: expected one of " + names + "or a number");
        }
    }
    if (words.size() == 3) {
        // Read as an unsigned number as wide as a pointer, so the upper limit in its range message
        // depends on the platform.
        const auto data = to_number<std::uintptr_t>(words[2]);
        if (data.fault != NumberFault::none) {
            return failed(number_error<std::uintptr_t>("hint data", data.fault));
        }
        event.data = data.value;
    }
    return {event, {}};
}

ParsedLine parse_boost(const std::vector<std::string_view>& words) {
    if (words.size() != 2) {
        return failed("boost takes one argument: " + std::string(kNumberForm));
    }
    const auto value = to_number<std::uint32_t>(words[1]);
    if (value.fault != NumberFault::none) {
        return failed(number_error<std::uint32_t>("boost", value.fault));
    }
    return {BoostEvent{value.value}, {}};
}

ParsedLine parse_device(const std::vector<std::string_view>& words) {
    if (words.size() != 3) {
        return failed("device takes a node and a state: " + state_words());
    }
    // The node is checked before the state, so a line with both wrong reports the node.
    const auto path = node_path(words[1]);
    if (!path) {
        return failed(unknown_node(words[1]));
    }
    const auto state = node_state(words[2]);
    if (!state) {
        return failed("unknown state: expected " + state_words());
    }
    return {DeviceChange{{*path, *state}}, {}};
}

}  // namespace

ParsedLine parse_line(std::string_view line) {
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast. With it, UTF-8 text in a comment is accepted. The check
        // covers the whole line, comments included.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7f) {
            return failed("control character in the line");
        }
    }
    const std::vector<std::string_view> words = words_of(line);
    // Nothing to run and nothing wrong: read_script skips such a line. The test also makes
    // words[0] valid below.
    if (words.empty()) {
        return {};
    }
    if (words[0] == "init") {
        return parse_init(words);
    }
    if (words[0] == "interactive") {
        return parse_interactive(words);
    }
    if (words[0] == "hint") {
        return parse_hint(words);
    }
    if (words[0] == "boost") {
        return parse_boost(words);
    }
    if (words[0] == "device") {
        return parse_device(words);
    }
    return failed("unknown event: expected init, interactive, hint, boost or device");
}

std::string_view hint_name(std::int32_t hint) {
    // The first entry with the value wins. The result points at string literals, so it stays
    // valid, and it is empty when the table has no such value.
    for (const auto& [name, value] : kHints) {
        if (value == hint) {
            return name;
        }
    }
    return {};
}

std::string format_event(const Event& event) {
    // std::visit needs an overload for each kind of event, so a new kind without one here does not
    // compile.
    struct Formatter {
        std::string operator()(const InitEvent&) const { return "init"; }
        std::string operator()(const InteractiveEvent& e) const {
            // The text is normalised, not what was typed: "interactive 1" comes back as
            // "interactive on", and "interactive 2" keeps its number.
            if (e.on == 0 || e.on == 1) {
                return e.on != 0 ? "interactive on" : "interactive off";
            }
            return "interactive " + std::to_string(e.on);
        }
        std::string operator()(const HintEvent& e) const {
            const std::string_view name = hint_name(e.hint);
            // Appended, not "hint " + ...: g++ 12 at -O3 warns (-Wrestrict) inside
            // std::string's insert at the front.
            std::string text = "hint ";
            text += name.empty() ? std::to_string(e.hint) : std::string(name);
            // Data of 0 is left out, so "hint launch 0" and "hint launch" read the same.
            if (e.data != 0) {
                text += ' ';
                text += std::to_string(e.data);
            }
            return text;
        }
        // Printed in decimal whatever the input was: "boost 0x10" becomes "boost 16".
        std::string operator()(const BoostEvent& e) const { return "boost " + std::to_string(e.value); }
        std::string operator()(const DeviceChange& e) const {
            std::string text = "device ";
            text += e.setting.path;
            text += ' ';
            text += state_name(e.setting.state);
            return text;
        }
    };
    return std::visit(Formatter{}, event);
}

}  // namespace powerhost
