// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace powerhost {
namespace {

// Reads a descriptor to its end in chunks and hands back either the whole text or a reason, then
// cuts such text into lines. A path is opened first and its descriptor closed afterwards, while
// standard input is only checked and left open. Text reaches the caller only when the error is
// empty, so a partly read file never passes for a whole one.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

std::string reason(int error) {
    switch (error) {
        case EISDIR: return "a directory";
        default: return std::strerror(error);
    }
}

// The whole content of fd, or an error.
TextFile read_all(int fd, std::string& text) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return {{}, reason(errno)};
    }
    if (S_ISDIR(info.st_mode)) {
        return {{}, reason(EISDIR)};
    }
    try {
        // A file's size is known: one allocation, not a doubling series.
        if (S_ISREG(info.st_mode) && info.st_size > 0) {
            // The spare chunk covers the last read, which finds the end: 100000 bytes are read
            // with the buffer grown to 165536, exactly what is reserved.
            text.reserve(static_cast<std::size_t>(info.st_size) + kChunk);
        }
        while (true) {
            const std::size_t used = text.size();
            text.resize(used + kChunk);
            const ssize_t got = read(fd, text.data() + used, kChunk);
            if (got < 0 && errno == EINTR) {
                text.resize(used);
                continue;
            }
            if (got < 0) {
                // Saved first, as building the message may change errno.
                const int error = errno;
                return {{}, reason(error) + " after " + std::to_string(used) + " bytes"};
            }
            // A pipe may give less than a chunk; only a read of 0 bytes is the end.
            text.resize(used + static_cast<std::size_t>(got));
            if (got == 0) {
                return {};
            }
        }
    } catch (const std::bad_alloc&) {
        // A resize that throws leaves the size alone, so this counts the bytes really read.
        const std::size_t used = text.size();
        text = std::string();
        return {{}, "out of memory after " + std::to_string(used) + " bytes"};
    }
}

}  // namespace

bool next_line(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) {
        return false;
    }
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    // "a\n" gives one line and "a\n\n" two, the second empty.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return true;
}

TextFile read_text(int fd) {
    std::string text;
    TextFile file = read_all(fd, text);
    if (file.error.empty()) {
        file.text = std::move(text);
    }
    return file;
}

TextFile read_text_file(const std::string& path) {
    if (path.empty()) {
        return {{}, "the path is empty"};
    }
    const bool standard_input = path == kStandardInput;
    int fd = 0;
    if (standard_input) {
        if (fcntl(0, F_GETFD) < 0) {
            return {{}, "it is not open"};
        }
    } else {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return {{}, reason(errno)};
        }
    }
    TextFile file = read_text(fd);
    if (!standard_input) {
        close(fd);
    }
    return file;
}

}  // namespace powerhost
