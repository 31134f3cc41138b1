// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/store_trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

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

// The file of a line of /proc/self/maps, "START-END PERMS OFFSET MAJOR:MINOR
// INODE PATH", when it is the opened one: by its device and inode as the
// line gives them, or by its path, which an overlay file system may show
// with the device and inode of the file beneath.
bool maps_line_names(const std::string& line, const struct stat& opened, std::string& path) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0) {
        return false;
    }
    const auto colon = device.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::getline(fields >> std::ws, path);
    const unsigned long major_number = std::strtoul(device.c_str(), nullptr, 16);
    const unsigned long minor_number = std::strtoul(device.c_str() + colon + 1, nullptr, 16);
    if (major(opened.st_dev) == major_number && minor(opened.st_dev) == minor_number &&
        opened.st_ino == inode) {
        return true;
    }
    struct stat by_path {};
    return stat(path.c_str(), &by_path) == 0 && same_file(by_path, opened);
}

// What of a process the opened file is: its program or a library it has
// loaded; empty when it is none of them.
std::string mapped_as(const struct stat& opened, const std::vector<MappedFiles>& mapped) {
    for (const MappedFiles& process : mapped) {
        std::istringstream maps(process.maps);
        for (std::string line, path; std::getline(maps, line);) {
            if (maps_line_names(line, opened, path)) {
                return "mapped into " + process.process + ", as " + shown(path);
            }
        }
    }
    return {};
}

}  // namespace

// Closes the file when finish() did not; finish() leaves -1 here, so the descriptor is not closed
// twice.
StoreTraceFile::~StoreTraceFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string StoreTraceFile::create(const std::string& path, const std::vector<KeptFile>& kept,
                                   const std::vector<MappedFiles>& mapped) {
    path_ = path;
    // Opened first, emptied only once it is known to be none of the files
    // kept: the file looked at is the file written, whatever its path does
    // in between.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
        return cannot_write(path, errno);
    }
    struct stat target {};
    if (fstat(fd_, &target) != 0) {
        return cannot_write(path, errno);
    }
    // A character device (/dev/null, a terminal) keeps nothing to overwrite.
    if (!S_ISCHR(target.st_mode)) {
        std::string what;
        for (const KeptFile& input : kept) {
            struct stat info {};
            const int fd = input.fd >= 0 ? input.fd : input.path == "-" ? 0 : -1;
            const int looked = fd >= 0 ? fstat(fd, &info) : stat(input.path.c_str(), &info);
            if (looked == 0 && same_file(target, info)) {
                what = input.what;
                break;
            }
        }
        if (what.empty()) {
            what = mapped_as(target, mapped);
        }
        if (!what.empty()) {
            return "--store-trace " + shown(path) + " is " + what + ": the store trace would overwrite it";
        }
    }
    if (S_ISREG(target.st_mode) && ftruncate(fd_, 0) != 0) {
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
