#include "tools/powerhost/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

namespace powerhost {
namespace {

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
        while (true) {
            const std::size_t used = text.size();
            text.resize(used + kChunk);
            const ssize_t got = read(fd, text.data() + used, kChunk);
            if (got < 0 && errno == EINTR) {
                text.resize(used);
                continue;
            }
            if (got < 0) {
                const int error = errno;
                return {{}, reason(error) + " after " + std::to_string(used) + " bytes"};
            }
            text.resize(used + static_cast<std::size_t>(got));
            if (got == 0) {
                return {};
            }
        }
    } catch (const std::bad_alloc&) {
        const std::size_t used = text.size();
        text = std::string();
        return {{}, "out of memory after " + std::to_string(used) + " bytes"};
    }
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

TextFile read_text_file(const std::string& path) {
    if (path.empty()) {
        return {{}, "the path is empty"};
    }
    const bool standard_input = path == "-";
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
    std::string text;
    TextFile file = read_all(fd, text);
    if (!standard_input) {
        close(fd);
    }
    if (!file.error.empty()) {
        return file;
    }
    try {
        file.lines = split_lines(text);
    } catch (const std::bad_alloc&) {
        return {{}, "out of memory after " + std::to_string(text.size()) + " bytes"};
    }
    return file;
}

}  // namespace powerhost
