// The interposed C entry points: file calls under /sys/power go to the
// simulated device, everything else to the C library; the platform log print
// and the mask call are recorded. Exported with C names so that they come
// before the C library's in the process's global lookup scope.
#include <android/log.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/device.h"

namespace sim {
namespace {

constexpr std::string_view kRoot = "/sys/power";

bool under_root(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::string_view p(path);
    return p.substr(0, kRoot.size()) == kRoot && (p.size() == kRoot.size() || p[kRoot.size()] == '/');
}

// An open or access call's line in the trace; the caller sees its result
// and errno.
int traced(Device& d, Event::Kind kind, const char* path, int arg, const CallResult& call) {
    Event e;
    e.kind = kind;
    e.path = path;
    e.arg = arg;
    e.result = call.result;
    e.error = call.error;
    d.record(std::move(e));
    errno = call.error;
    return static_cast<int>(call.result);
}

template <typename RealOpen>
int interposed_open(const char* path, int flags, RealOpen&& real_open) {
    if (!under_root(path)) {
        return real_open();
    }
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    CallResult call;
    if (d.mode == Mode::observe) {
        call.result = real_open();
        call.error = call.result < 0 ? errno : 0;
        if (call.result >= 0) {
            const int fd = static_cast<int>(call.result);
            d.handles.push_back({fd, path, 0, true});
            d.handle_numbers.add(fd);
        }
    } else {
        call = d.open_node(path, flags);
    }
    return traced(d, Event::Kind::open, path, flags, call);
}

template <typename RealAccess>
int interposed_access(const char* path, int mode, RealAccess&& real_access) {
    if (!under_root(path)) {
        return real_access();
    }
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    CallResult call;
    if (d.mode == Mode::observe) {
        call.result = real_access();
        call.error = call.result != 0 ? errno : 0;
    } else {
        call = d.access_node(path);
    }
    return traced(d, Event::Kind::access, path, mode, call);
}

mode_t mode_argument(int flags, va_list args) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(args, unsigned int));
    }
    return 0;
}

// printf-like, so fmt is checked at its callers rather than flagged here.
__attribute__((format(printf, 1, 0))) std::string format_text(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)std::vsnprintf(text.data(), text.size(), fmt, args);  // length known from above
    text.resize(static_cast<std::size_t>(length));
    return text;
}

using MaskFn = int (*)(const char*, int, int8_t*);

}  // namespace
}  // namespace sim

using sim::interposed_access;
using sim::interposed_open;
using sim::mode_argument;
using sim::real;

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return interposed_open(path, flags, [&] { return real().open(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return interposed_open(path, flags, [&] { return real().open(path, flags | O_LARGEFILE, mode); });
}

int __open_2(const char* path, int flags) {
    return interposed_open(path, flags, [&] { return real().open(path, flags); });
}

int __open64_2(const char* path, int flags) {
    return interposed_open(path, flags, [&] { return real().open(path, flags | O_LARGEFILE); });
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return interposed_open(path, flags, [&] { return real().openat(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return interposed_open(path, flags,
                           [&] { return real().openat(dirfd, path, flags | O_LARGEFILE, mode); });
}

int __openat_2(int dirfd, const char* path, int flags) {
    return interposed_open(path, flags, [&] { return real().openat(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char* path, int flags) {
    return interposed_open(path, flags, [&] { return real().openat(dirfd, path, flags | O_LARGEFILE); });
}

int access(const char* path, int mode) {
    return interposed_access(path, mode, [&] { return real().access(path, mode); });
}

int faccessat(int dirfd, const char* path, int mode, int flags) {
    return interposed_access(path, mode, [&] { return real().faccessat(dirfd, path, mode, flags); });
}

ssize_t write(int fd, const void* bytes, size_t count) {
    sim::Device& d = sim::device();
    if (!d.handle_numbers.maybe_handed_out(fd)) {
        return real().write(fd, bytes, count);
    }
    std::unique_lock<std::mutex> lock(d.mutex);
    const sim::Handle* handle = d.find_handle(fd);
    if (handle == nullptr) {
        lock.unlock();
        return real().write(fd, bytes, count);
    }
    sim::Event e;
    e.kind = sim::Event::Kind::write;
    e.path = handle->path;
    e.fd = fd;
    e.bytes.assign(static_cast<const char*>(bytes), count);
    e.count = count;
    if (d.mode == sim::Mode::observe) {
        e.result = real().write(fd, bytes, count);
        e.error = e.result < 0 ? errno : 0;
    } else {
        d.write_node(*handle, e);
    }
    const auto result = static_cast<ssize_t>(e.result);
    const int error = e.error;
    d.record(std::move(e));
    errno = error;
    return result;
}

int close(int fd) {
    sim::Device& d = sim::device();
    if (!d.handle_numbers.maybe_handed_out(fd)) {
        return real().close(fd);
    }
    std::unique_lock<std::mutex> lock(d.mutex);
    const sim::Handle* handle = d.find_handle(fd);
    if (handle == nullptr) {
        lock.unlock();
        return real().close(fd);
    }
    sim::Event e;
    e.kind = sim::Event::Kind::close;
    e.path = handle->path;
    e.fd = fd;
    d.record(std::move(e));
    const bool backed = handle->backed;
    d.forget_handle(fd);
    // An unbacked handle 0 was never the device's: the process's stdin stays open.
    return backed ? real().close(fd) : 0;
}

int __android_log_print(int priority, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = sim::format_text(fmt, args);
    va_end(args);
    sim::Device& d = sim::device();
    bool forward = false;
    {
        const std::lock_guard<std::mutex> lock(d.mutex);
        sim::Event e;
        e.kind = sim::Event::Kind::log;
        e.path = tag != nullptr ? tag : "";
        e.arg = priority;
        e.bytes = text;
        d.record(std::move(e));
        forward = d.forward;
    }
    // Outside the lock: the log library may write to a file of its own.
    return forward ? __android_log_write(priority, tag, text.c_str()) : 1;
}

int __ovralog_init_mask(const char* tag, int selector, int8_t* cache) {
    sim::Device& d = sim::device();
    bool through = false;
    int mask = 0;
    bool stored = false;
    {
        const std::lock_guard<std::mutex> lock(d.mutex);
        through = d.mask_through;
        mask = d.mask;
        stored = d.store_mask;
    }
    if (through) {
        static const auto next = reinterpret_cast<sim::MaskFn>(dlsym(RTLD_NEXT, "__ovralog_init_mask"));
        mask = next != nullptr ? next(tag, selector, cache) : 0;
        stored = cache != nullptr && __atomic_load_n(cache, __ATOMIC_RELAXED) >= 0;
    } else if (stored && cache != nullptr) {
        __atomic_store_n(cache, static_cast<int8_t>(mask), __ATOMIC_RELAXED);
    }
    const std::lock_guard<std::mutex> lock(d.mutex);
    sim::Event e;
    e.kind = sim::Event::Kind::mask;
    e.path = tag != nullptr ? tag : "";
    e.arg = selector;
    e.result = mask;
    e.stored = stored;
    d.record(std::move(e));
    return mask;
}

}  // extern "C"
