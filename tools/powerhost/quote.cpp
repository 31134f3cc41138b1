#include "tools/powerhost/quote.h"

#include <cstdio>

namespace powerhost {
namespace {

std::string hex_byte(char c) {
    char hex[8];
    (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));  // fits
    return hex;
}

bool is_printable(char c) { return c >= 0x20 && c < 0x7f; }

std::string escape_char(char c) {
    switch (c) {
        case '\0': return "\\0";
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '"': return "\\\"";
        case '\\': return "\\\\";
        default: return is_printable(c) ? std::string(1, c) : hex_byte(c);
    }
}

// Escaped text of at most limit characters, and whether all of text fit.
std::pair<std::string, bool> escaped_prefix(std::string_view text, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        std::string piece = escape_char(c);
        if (out.size() + piece.size() > limit) {
            return {out, false};
        }
        out += piece;
    }
    return {out, true};
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += escape_char(c);
    }
    return out;
}

std::string quoted(std::string_view text, std::size_t limit) {
    const auto [start, whole] = escaped_prefix(text, limit);
    // Appended, not "\"" + start: g++ 12 at -O3 warns (-Wrestrict) inside
    // std::string's insert at the front.
    std::string out = "\"";
    out += start;
    if (whole) {
        out += '"';
        return out;
    }
    out += "...\" (";
    out += std::to_string(text.size());
    out += " bytes)";
    return out;
}

std::string shown(std::string_view text, std::size_t limit) {
    if (text.empty()) {
        return "\"\"";
    }
    const auto [start, whole] = escaped_prefix(text, limit);
    return whole ? start : start + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += is_printable(c) ? std::string(1, c) : hex_byte(c);
    }
    return out;
}

}  // namespace powerhost
