// SPDX-License-Identifier: Apache-2.0
#include "sim/escape.h"

#include <cstdio>

namespace sim {

// Turns bytes into printable text in one pass, each byte on its own: escape loops, append_escaped
// picks the form, and append_hex writes what has no short one.
void append_hex(std::string& out, char c) {
    char hex[8];
    (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));  // fits
    out += hex;
}

void append_escaped(std::string& out, char c) {
    switch (c) {
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
            // unsigned, the second. Either way they become hex.
            if (c >= 0x20 && c < 0x7f) {
                out += c;
            } else {
                append_hex(out, c);
            }
    }
}

std::string escape(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        append_escaped(out, c);
    }
    return out;
}

}  // namespace sim
