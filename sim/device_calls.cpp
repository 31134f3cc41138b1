// SPDX-License-Identifier: Apache-2.0
// The call families of the simulated device: where a call on /sys/power
// either reaches the real file (pass_through) or the simulated node (simulate),
// and where it is traced.
//
// The lock: every call is traced under it, so that the trace's order is
// the order the calls took effect in. When calls pass through, the real call
// runs under it too, for the same reason: the trace then has the calls in the
// order the files saw them; a close, whose line has no result, runs after
// it. No other real file call runs under it: a simulated node's backing
// handle is opened and closed outside it, and passed-on calls never take it.
#include <android/log.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/device.h"

namespace sim {
namespace {

constexpr std::string_view kRoot = POWERSIM_ROOT;

bool under_root(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::string_view p(path);
    return p.substr(0, kRoot.size()) == kRoot && (p.size() == kRoot.size() || p[kRoot.size()] == '/');
}

int real_open(const OpenCall& c) { return real().openat(c.dirfd, c.path, c.flags | c.added_flags, c.mode); }

// The one place where passing through and simulating part: the real call's result and
// errno, or the simulated node's answer.
template <typename RealCall, typename Simulated>
CallResult answer(Mode mode, RealCall&& real_call, Simulated&& simulated) {
    if (mode == Mode::pass_through) {
        const long result = real_call();
        return {result, result < 0 ? errno : 0};
    }
    return simulated();
}

using MaskFn = int (*)(const char*, int, std::int8_t*);

}  // namespace

int Device::open(const OpenCall& call) {
    if (!under_root(call.path)) {
        return real_open(call);
    }
    const auto traced = [&](const CallResult& result) {
        trace_call({.kind = Call::Kind::open,
                    .path = call.path,
                    .arg = call.flags,
                    .result = result.result,
                    .error = result.error});
    };
    const Mode m = mode;
    NodeOpen opened;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        opened.result = answer(
            m,
            [&] {
                const int fd = real_open(call);
                if (fd >= 0) {
                    add_handle({fd, call.path, 0, true});
                }
                return fd;
            },
            [&] {
                opened = open_node(call.path, call.flags, nullptr);
                return opened.result;
            });
        if (!opened.wants_backing) {
            traced(opened.result);
        }
    }
    if (opened.wants_backing) {
        // A simulated node that opens has a real handle on /dev/null behind
        // its number, which is then the lowest free one, as a kernel's is:
        // with standard input closed a node opens as 0. It is opened outside
        // the lock, and the node asked again: it may have changed meanwhile.
        CallResult backing{real().openat(AT_FDCWD, "/dev/null", O_WRONLY | O_CLOEXEC, 0), 0};
        backing.error = backing.result < 0 ? errno : 0;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            opened = open_node(call.path, call.flags, &backing);
            traced(opened.result);
        }
        if (backing.result >= 0 && !opened.took_backing) {
            real().close(static_cast<int>(backing.result));
        }
    }
    errno = opened.result.error;
    return static_cast<int>(opened.result.result);
}

int Device::access(int dirfd, const char* path, int mode_bits, int flags) {
    if (!under_root(path)) {
        return real().faccessat(dirfd, path, mode_bits, flags);
    }
    CallResult result;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        result = answer(
            mode, [&] { return real().faccessat(dirfd, path, mode_bits, flags); },
            [&] { return access_node(path); });
        trace_call({.kind = Call::Kind::access,
                    .path = path,
                    .arg = mode_bits,
                    .result = result.result,
                    .error = result.error});
    }
    errno = result.error;
    return static_cast<int>(result.result);
}

ssize_t Device::write(int fd, const void* bytes, std::size_t count) {
    // Before the lock: a sanitizer reporting from inside it writes too.
    if (!handle_numbers.maybe_handed_out(fd)) {
        return real().write(fd, bytes, count);
    }
    std::unique_lock<std::mutex> lock(mutex);
    const Handle* handle = find_handle(fd);
    if (handle == nullptr) {
        lock.unlock();
        return real().write(fd, bytes, count);
    }
    Call e{.kind = Call::Kind::write,
           .path = handle->path,
           .fd = fd,
           .bytes = std::string(static_cast<const char*>(bytes), count),
           .count = count};
    const CallResult result = answer(
        mode, [&] { return real().write(fd, bytes, count); }, [&] { return write_node(*handle, e); });
    e.result = result.result;
    e.error = result.error;
    trace_call(std::move(e));
    lock.unlock();
    errno = result.error;
    return static_cast<ssize_t>(result.result);
}

int Device::close(int fd) {
    if (!handle_numbers.maybe_handed_out(fd)) {
        return real().close(fd);
    }
    bool backed = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        const Handle* handle = find_handle(fd);
        if (handle == nullptr) {
            lock.unlock();
            return real().close(fd);
        }
        trace_call({.kind = Call::Kind::close, .path = handle->path, .fd = fd});
        backed = handle->backed;
        forget_handle(fd);
    }
    // The number stays taken until this close, so no open can be handed it
    // while the device still knew it. An unbacked handle 0 was never the
    // device's: the process's standard input stays open.
    return backed ? real().close(fd) : 0;
}

int Device::log(int priority, const char* tag, const std::string& text) {
    bool forward_line = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        trace_call(
            {.kind = Call::Kind::log, .path = tag != nullptr ? tag : "", .arg = priority, .bytes = text});
        forward_line = forward;
    }
    // Outside the lock: the log library may write to a file of its own.
    return forward_line ? __android_log_write(priority, tag, text.c_str()) : 1;
}

int Device::init_mask(const char* tag, int selector, std::int8_t* cache) {
    int value = mask;
    bool cached = cache_mask;
    if (mask_through) {
        // Outside the lock: the mask library asks the log library, which may
        // read files of its own.
        static const auto next = reinterpret_cast<MaskFn>(dlsym(RTLD_NEXT, "__ovralog_init_mask"));
        value = next != nullptr ? next(tag, selector, cache) : 0;
        cached = cache != nullptr && __atomic_load_n(cache, __ATOMIC_RELAXED) >= 0;
    } else if (cached && cache != nullptr) {
        __atomic_store_n(cache, static_cast<std::int8_t>(value), __ATOMIC_RELAXED);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    trace_call({.kind = Call::Kind::mask,
                .path = tag != nullptr ? tag : "",
                .arg = selector,
                .result = value,
                .cached = cached});
    return value;
}

}  // namespace sim
