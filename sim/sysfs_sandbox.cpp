// SPDX-License-Identifier: Apache-2.0
#include "sim/sysfs_sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// Gives the process a /sys/power of its own out of real mounts, and creates, covers and reads real
// files. enter_sysfs_sandbox() has to come first, or create_file() and bind_dev_null() act on
// whatever the process already sees at that path. Failure texts are built from errno, so failure()
// is called right after the call that failed, before another can overwrite it.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string enter_sysfs_sandbox() {
    if (unshare(CLONE_NEWNS) != 0) {
        return failure("unshare(CLONE_NEWNS)");
    }
    // Nothing mounted here may reach the parent namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("making / private");
    }
    // EEXIST is no failure: the folder only has to be there as a mount point.
    if (mkdir("/sys/power", 0755) != 0 && errno != EEXIST) {
        return failure("mkdir /sys/power");
    }
    if (mount("tmpfs", "/sys/power", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return failure("mounting a tmpfs at /sys/power");
    }
    return {};
}

std::string create_file(const std::string& path) {
    // The search starts past the leading slash: for /sys/power/a/b it makes /sys, /sys/power and
    // /sys/power/a, and leaves b to open().
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            return failure("mkdir " + folder);
        }
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failure("creating " + path);
    }
    close(fd);
    return {};
}

std::string bind_dev_null(const std::string& path) {
    if (mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return failure("binding /dev/null over " + path);
    }
    return {};
}

std::string read_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string content;
    char chunk[256];
    // A read error ends the loop just as the end of the file does, so the bytes read before it are
    // still returned.
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        content.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

}  // namespace sim
