// SPDX-License-Identifier: Apache-2.0
#include "tests/support/trace_lines.h"

#include <algorithm>
#include <cstdio>

namespace lines {
namespace {

// Constant-initialised: tests build expected traces in their own globals.
constexpr char kTag[] = "\"TAVIK PowerHAL\"";

// Appended, not "\"" + ...: g++ 12 at -O3 warns (-Wrestrict) inside
// std::string's insert at the front.
std::string quoted(std::string_view s) {
    // The text is escaped before the outer quotes are added, so those stay bare.
    std::string out = "\"";
    out += sim::escape(s);
    out += '"';
    return out;
}

}  // namespace

std::string mask(int value, bool cached) {
    char hex[16];
    (void)std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(value));  // fits
    return std::string("mask ") + kTag + " -1 -> " + hex + (cached ? " cached" : " not cached");
}

std::string info(std::string_view text) { return std::string("log 4 ") + kTag + " " + quoted(text); }
std::string error(std::string_view text) { return std::string("log 6 ") + kTag + " " + quoted(text); }

std::string opened(std::string_view path) { return "open " + std::string(path) + " O_WRONLY -> fd"; }

// A failure shows its errno name after the result.
static std::string result_text(int result, std::string_view error) {
    // Only a negative result carries the name: -1 with "ENOENT" gives "-1 ENOENT", while 0 gives
    // "0" and the name is ignored.
    std::string text = std::to_string(result);
    if (result < 0) {
        text += ' ';
        text += error;
    }
    return text;
}

std::string open_result(std::string_view path, int result, std::string_view error) {
    return "open " + std::string(path) + " O_WRONLY -> " + result_text(result, error);
}

std::string exists(std::string_view path, int result) {
    return "access " + std::string(path) + " F_OK -> " + result_text(result, "ENOENT");
}

// The size appears twice, as the count asked for and as the result, so this line stands for a
// complete write. A NUL in bytes counts too.
std::string wrote(std::string_view path, std::string_view bytes) {
    return "write " + std::string(path) + " " + quoted(bytes) + " " + std::to_string(bytes.size()) + " -> " +
           std::to_string(bytes.size());
}

std::string write_failed(std::string_view path, std::string_view bytes, std::string_view error) {
    return "write " + std::string(path) + " " + quoted(bytes) + " " + std::to_string(bytes.size()) +
           " -> -1 " + std::string(error);
}

std::string closed(std::string_view path) { return "close " + std::string(path); }

std::string boost_bytes(std::string_view text) {
    // A text longer than 30 bytes is cut to 30, not refused.
    std::string bytes(text);
    bytes.resize(30, '\0');
    return bytes;
}

// A setting is written with its terminating NUL: the value "1" makes a write of 2 bytes.
static std::string with_nul(std::string_view value) { return std::string(value) + '\0'; }

// The newline belongs to the logged message, so it goes through the escaping in info() with the
// rest.
static std::string setting(std::string_view path, std::string_view value) {
    return info("Setting " + std::string(path) + " to " + std::string(value) + "\n");
}

Trace row(std::string_view path, std::string_view value) {
    return {setting(path, value), opened(path), wrote(path, with_nul(value)), closed(path)};
}

// No close line follows, as the failed open gave no handle. The -1 in the message is the result of
// that open.
Trace row_missing(std::string_view path, std::string_view value) {
    return {setting(path, value), open_result(path, -1),
            error("Error opening " + std::string(path) + " -1\n")};
}

// The error is logged before the close, and the handle is closed although the write failed.
Trace row_failing(std::string_view path, std::string_view value) {
    return {setting(path, value), opened(path), write_failed(path, with_nul(value)),
            error("Error writing to " + std::string(path) + "\n"), closed(path)};
}

// Trace is an alias of a std::vector, so argument-dependent lookup does not find this operator:
// code outside the namespace has to bring it in with a using.
Trace operator+(Trace a, const Trace& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace lines

::testing::AssertionResult same_trace(const lines::Trace& actual, const lines::Trace& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    std::size_t first = 0;
    while (first < common && actual[first] == expected[first]) {
        ++first;
    }
    // Equal lines up to the shorter end are not enough: a trace that is only a prefix of the other
    // still differs.
    if (first == common && actual.size() == expected.size()) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    failure << "traces differ at line " << first + 1 << " (actual " << actual.size() << " lines, expected "
            << expected.size() << ")\n"
            << "  actual:   " << (first < actual.size() ? actual[first] : "<end of trace>") << "\n"
            << "  expected: " << (first < expected.size() ? expected[first] : "<end of trace>") << "\n"
            << "whole actual trace:\n";
    // The differing line is marked with ">". When the actual trace ended early, there is no such
    // line and none is marked.
    for (std::size_t i = 0; i < actual.size(); ++i) {
        failure << (i == first ? "> " : "  ") << actual[i] << "\n";
    }
    return failure;
}
