// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/quote.h"

#include <algorithm>
#include <utility>

#include "sim/escape.h"

namespace powerhost {
namespace {

bool is_printable(char c) { return c >= 0x20 && c < 0x7f; }

// Escaped text of at most limit characters, and whether all of text fit.
std::pair<std::string, bool> escaped_prefix(std::string_view text, std::size_t limit) {
    // Most input has nothing to escape: a node path, a file name.
    if (text.size() <= limit && std::all_of(text.begin(), text.end(), [](char c) {
            return is_printable(c) && c != '"' && c != '\\';
        })) {
        return {std::string(text), true};
    }
    std::string out;
    for (const char c : text) {
        std::string piece;
        sim::append_escaped(piece, c);
        if (out.size() + piece.size() > limit) {
            return {out, false};
        }
        out += piece;
    }
    return {out, true};
}

}  // namespace

std::string escaped(std::string_view text) { return sim::escape(text); }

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

std::string shown(std::string_view text, std::size_t limit) { return shown_start(text, text.size(), limit); }

std::string shown_start(std::string_view start, std::size_t size, std::size_t limit) {
    if (size == 0) {
        return "\"\"";
    }
    const auto [text, whole] = escaped_prefix(start, limit);
    return whole && start.size() == size ? text : text + "... (" + std::to_string(size) + " bytes)";
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto* end = std::find_if_not(text.begin(), text.end(), is_printable);
        const auto run = static_cast<std::size_t>(end - text.begin());
        out.append(text.substr(0, run));
        text.remove_prefix(run);
        if (!text.empty()) {
            sim::append_hex(out, text.front());
            text.remove_prefix(1);
        }
    }
    return out;
}

void append_controls_escaped(std::string& out, std::string_view text, bool keep_newlines) {
    // Runs of bytes that stay as they are go in whole: most text has nothing to escape.
    const auto stays = [keep_newlines](char c) { return is_printable(c) || (keep_newlines && c == '\n'); };
    while (!text.empty()) {
        const auto* end = std::find_if_not(text.begin(), text.end(), stays);
        const auto run = static_cast<std::size_t>(end - text.begin());
        out.append(text.substr(0, run));
        text.remove_prefix(run);
        if (!text.empty()) {
            sim::append_escaped(out, text.front());
            text.remove_prefix(1);
        }
    }
}

std::string controls_escaped(std::string_view text, bool keep_newlines) {
    std::string out;
    out.reserve(text.size());
    append_controls_escaped(out, text, keep_newlines);
    return out;
}

}  // namespace powerhost
