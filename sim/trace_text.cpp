// SPDX-License-Identifier: Apache-2.0
#include "sim/trace_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "sim/escape.h"

namespace sim {
namespace {

// Turns each recorded call into one line of text. render() picks the form by the call's kind and
// leaves flags, access modes, results and bytes to the helpers. The kind also decides what a field
// means: arg holds the flags of an open, the mode of an access and a plain number for a log or
// mask call. render_store() has a form of its own, with the count ahead of the bytes and a failure
// written as -EBUSY instead of -1 EBUSY.
std::string flags_text(int flags) {
    static const std::pair<int, const char*> kNamed[] = {
        {O_CREAT, "O_CREAT"},     {O_EXCL, "O_EXCL"},           {O_NOCTTY, "O_NOCTTY"},
        {O_TRUNC, "O_TRUNC"},     {O_APPEND, "O_APPEND"},       {O_NONBLOCK, "O_NONBLOCK"},
        {O_CLOEXEC, "O_CLOEXEC"}, {O_DIRECTORY, "O_DIRECTORY"}, {O_NOFOLLOW, "O_NOFOLLOW"},
    };
    std::string text;
    // The access mode is a small number, not a set of flags: O_RDONLY is 0 on Linux, so a bit test
    // would never find it.
    switch (flags & O_ACCMODE) {
        case O_RDONLY: text = "O_RDONLY"; break;
        case O_WRONLY: text = "O_WRONLY"; break;
        case O_RDWR: text = "O_RDWR"; break;
        default: text = "O_ACCMODE"; break;
    }
    // Each named bit is cleared once it is written, so only bits without a name here are left for
    // the hexadecimal tail. O_WRONLY | O_CREAT leaves 0 and gets no tail.
    int rest = flags & ~O_ACCMODE;
    for (const auto& [bit, name] : kNamed) {
        if ((rest & bit) != 0) {
            text += '|';
            text += name;
            rest &= ~bit;
        }
    }
    if (rest != 0) {
        char hex[16];
        (void)std::snprintf(hex, sizeof hex, "|0x%x", static_cast<unsigned>(rest));  // fits
        text += hex;
    }
    return text;
}

std::string access_mode_text(int mode) {
    // F_OK is 0 and has no bit for the loop below to find; without this case it would come out as
    // empty text.
    if (mode == F_OK) {
        return "F_OK";
    }
    std::string text;
    for (const auto& [bit, name] : {std::pair{R_OK, "R_OK"}, {W_OK, "W_OK"}, {X_OK, "X_OK"}}) {
        if ((mode & bit) != 0) {
            text += text.empty() ? "" : "|";
            text += name;
        }
    }
    return text;
}

// "-1 ENOENT" for a failure, as strace shows it; the plain number otherwise.
std::string result_text(const Call& e) {
    std::string text = std::to_string(e.result);
    // A negative result with no error recorded stays a bare number, "-1".
    if (e.result < 0 && e.error != 0) {
        text += ' ';
        text += errno_name(e.error);
    }
    return text;
}

// Appended, not "\"" + escape(s): g++ 12 at -O3 warns (-Wrestrict) inside
// std::string's insert at the front.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    out += escape(s);
    out += '"';
    return out;
}

}  // namespace

std::string errno_name(int error) {
    // strerrorname_np() is a GNU extension that returns null for a number it does not know, so
    // 9999 comes out as "9999".
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : std::to_string(error);
}

std::string render(const Call& e) {
    switch (e.kind) {
        case Call::Kind::open:
            return "open " + e.path + " " + flags_text(e.arg) + " -> " +
                   (e.result > 0 ? std::string("fd") : result_text(e));
        case Call::Kind::access:
            return "access " + e.path + " " + access_mode_text(e.arg) + " -> " + result_text(e);
        case Call::Kind::write:
            return "write " + e.path + " " + quoted(e.bytes) + " " + std::to_string(e.count) + " -> " +
                   result_text(e);
        case Call::Kind::close: return "close " + e.path;
        case Call::Kind::log:
            return "log " + std::to_string(e.arg) + " " + quoted(e.path) + " " + quoted(e.bytes);
        case Call::Kind::mask: {
            char hex[16];
            (void)std::snprintf(hex, sizeof hex, "0x%02lx", static_cast<unsigned long>(e.result));  // fits
            return "mask " + quoted(e.path) + " " + std::to_string(e.arg) + " -> " + hex +
                   (e.cached ? " cached" : " not cached");
        }
    }
    return {};
}

std::string render_store(const Call& e) {
    std::string out = "store ";
    out += e.path;
    out += ' ';
    out += std::to_string(e.count);
    out += ' ';
    out += quoted(e.bytes);
    out += " -> ";
    if (e.result >= 0) {
        out += std::to_string(e.result);
    } else {
        // The minus sign is written apart from the name, so an error without a name still reads as
        // negative: 9999 gives -9999.
        out += '-';
        out += errno_name(e.error);
    }
    return out;
}

}  // namespace sim
