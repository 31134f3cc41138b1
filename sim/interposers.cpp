// SPDX-License-Identifier: Apache-2.0
// The interposed C entry points: each passes its call on to the device
// (sim/device_calls.cpp), which decides what happens. Exported with C names
// so that they come before the C library's in the process's global lookup
// scope.
#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/device.h"

namespace sim {
namespace {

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

}  // namespace
}  // namespace sim

// The open variants: X(NAME, PARAMETERS, DIRECTORY, ADDED_FLAGS, MODE), where
// MODE says whether a mode may follow the flags (variadic) or not (fixed).
#define SIM_OPEN_VARIANTS(X)                                                                 \
    X(open, (const char* path, int flags, ...), AT_FDCWD, 0, variadic)                       \
    X(open64, (const char* path, int flags, ...), AT_FDCWD, O_LARGEFILE, variadic)           \
    X(__open_2, (const char* path, int flags), AT_FDCWD, 0, fixed)                           \
    X(__open64_2, (const char* path, int flags), AT_FDCWD, O_LARGEFILE, fixed)               \
    X(openat, (int dirfd, const char* path, int flags, ...), dirfd, 0, variadic)             \
    X(openat64, (int dirfd, const char* path, int flags, ...), dirfd, O_LARGEFILE, variadic) \
    X(__openat_2, (int dirfd, const char* path, int flags), dirfd, 0, fixed)                 \
    X(__openat64_2, (int dirfd, const char* path, int flags), dirfd, O_LARGEFILE, fixed)

#define SIM_OPEN_MODE_variadic                           \
    va_list args;                                        \
    va_start(args, flags);                               \
    const mode_t mode = sim::mode_argument(flags, args); \
    va_end(args)
#define SIM_OPEN_MODE_fixed const mode_t mode = 0

// One definition for every open variant.
#define SIM_OPEN_ENTRY(name, parameters, directory, added_flags, mode_kind)     \
    int name parameters {                                                       \
        SIM_OPEN_MODE_##mode_kind;                                              \
        return sim::device().open({directory, path, flags, added_flags, mode}); \
    }

extern "C" {

SIM_OPEN_VARIANTS(SIM_OPEN_ENTRY)

int access(const char* path, int mode) { return sim::device().access(AT_FDCWD, path, mode, 0); }

int faccessat(int dirfd, const char* path, int mode, int flags) {
    return sim::device().access(dirfd, path, mode, flags);
}

ssize_t write(int fd, const void* bytes, size_t count) { return sim::device().write(fd, bytes, count); }

int close(int fd) { return sim::device().close(fd); }

int __android_log_print(int priority, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = sim::format_text(fmt, args);
    va_end(args);
    return sim::device().log(priority, tag, text);
}

int __ovralog_init_mask(const char* tag, int selector, int8_t* cache) {
    return sim::device().init_mask(tag, selector, cache);
}

}  // extern "C"
