// SPDX-License-Identifier: Apache-2.0
#include "bench/module_copy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string copy_file(const char* from, int to) {
    const int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return failure(std::string("opening ") + from);
    }
    // Copies in pieces of 16384 bytes; a write that takes fewer bytes than were read ends the copy
    // as a failure.
    char chunk[1 << 14];
    ssize_t n = 0;
    while ((n = read(source, chunk, sizeof chunk)) > 0) {
        if (write(to, chunk, static_cast<std::size_t>(n)) != n) {
            close(source);
            return failure("writing the module copy");
        }
    }
    close(source);
    // The loop ends both at end of file, with n at 0, and on a read error, with n at -1; only the
    // latter yields a message.
    return n < 0 ? failure(std::string("reading ") + from) : std::string();
}

}  // namespace

const char* module_path() { return POWER_MODULE_PATH; }

std::string load_module_copy(Module& module) {
    char name[] = "/tmp/power-copy-XXXXXX.so";
    const int fd = mkstemps(name, 3);
    // The 3 is the length of ".so", which mkstemps leaves in place while it replaces the six X
    // characters before it. It edits the name in the array, so the later calls see the real path.
    if (fd < 0) {
        return failure("creating a module copy");
    }
    std::string why = copy_file(module_path(), fd);
    close(fd);
    // An empty reason means the copy succeeded. After a failed copy dlopen is not tried, but the
    // temporary name is still removed below.
    void* handle = why.empty() ? dlopen(name, RTLD_NOW) : nullptr;
    if (why.empty() && handle == nullptr) {
        why = std::string("dlopen: ") + dlerror();
    }
    // The mapping outlives the name.
    unlink(name);
    if (handle == nullptr) {
        return why;
    }
    // The module record is found by its symbol name, as the platform's loader does it. Loading
    // does not start the module: init() is a separate call.
    module.hmi = static_cast<power_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    module.touch_boost = reinterpret_cast<void (*)(std::uint32_t)>(dlsym(handle, "touch_boost"));
    module.set_interactive =
        reinterpret_cast<void (*)(power_module_t*, int)>(dlsym(handle, "set_interactive"));
    if (module.hmi == nullptr || module.touch_boost == nullptr || module.set_interactive == nullptr) {
        return "the module copy lacks HMI, touch_boost or set_interactive";
    }
    // The record keeps the library handle, as it would after the platform's own loading.
    module.hmi->common.dso = handle;
    return {};
}

}  // namespace bench
