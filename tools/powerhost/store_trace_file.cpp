// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/store_trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/powerhost/quote.h"

namespace powerhost {
namespace {

std::string cannot_write(const std::string& path, int error) {
    return "cannot write the store trace to " + shown(path) + ": " + std::strerror(error);
}

// An inode number is unique only within its device, so both must match; links to one file then
// compare equal.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Closes the file when finish() did not; finish() leaves -1 here, so the descriptor is not closed
// twice.
StoreTraceFile::~StoreTraceFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string StoreTraceFile::create(const std::string& path, const std::vector<KeptFile>& kept) {
    path_ = path;
    struct stat target {};
    // A character device (/dev/null, a terminal) keeps nothing to overwrite.
    if (stat(path.c_str(), &target) == 0 && !S_ISCHR(target.st_mode)) {
        // Compared before the open below, whose O_TRUNC would already have emptied an input.
        for (const KeptFile& input : kept) {
            struct stat info {};
            // A given descriptor wins over the path, "-" without one means descriptor 0, and -1
            // leaves the path to stat.
            const int fd = input.fd >= 0 ? input.fd : input.path == "-" ? 0 : -1;
            const int looked = fd >= 0 ? fstat(fd, &info) : stat(input.path.c_str(), &info);
            if (looked == 0 && same_file(target, info)) {
                return "--store-trace " + shown(path) + " is " + input.what +
                       ": the store trace would overwrite it";
            }
        }
    }
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
        return cannot_write(path, errno);
    }
    file_ = std::make_unique<CheckedFile>(fd_);
    stream_ = std::make_unique<std::ostream>(file_.get());
    return {};
}

std::string StoreTraceFile::finish() {
    if (!stream_) {
        return {};
    }
    // Flushed before the error is read, so that a failure on the last bytes counts too.
    stream_->flush();
    int error = file_->error();
    // An earlier write error is kept over one from close. EINTR is no failure here: Linux has
    // released the descriptor by then.
    if (close(fd_) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    fd_ = -1;
    return error != 0 ? cannot_write(path_, error) : std::string();
}

}  // namespace powerhost
