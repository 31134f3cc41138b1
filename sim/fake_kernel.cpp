#include "sim/fake_kernel.h"

#include <android/log.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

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

template <typename Fn>
Fn next_symbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using AccessFn = int (*)(const char*, int);
using FAccessAtFn = int (*)(int, const char*, int, int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using MaskFn = int (*)(const char*, int, int8_t*);

struct Real {
    OpenFn open = next_symbol<OpenFn>("open");
    OpenAtFn openat = next_symbol<OpenAtFn>("openat");
    AccessFn access = next_symbol<AccessFn>("access");
    FAccessAtFn faccessat = next_symbol<FAccessAtFn>("faccessat");
    WriteFn write = next_symbol<WriteFn>("write");
    CloseFn close = next_symbol<CloseFn>("close");
};

const Real& real() {
    static const Real fns;
    return fns;
}

struct Handle {
    int fd;
    std::string path;
};

// How many handed-out handles carry each number, readable without the lock:
// write and close on a number the device never handed out pass straight on.
// A sanitizer reporting from inside the device's lock closes files of its
// own, and must not wait for that lock.
class HandleNumbers {
public:
    void add(int fd) {
        if (fd >= 0 && fd < kTracked) {
            counts_[static_cast<std::size_t>(fd)].fetch_add(1, std::memory_order_release);
        }
    }
    void remove(int fd) {
        if (fd >= 0 && fd < kTracked) {
            counts_[static_cast<std::size_t>(fd)].fetch_sub(1, std::memory_order_release);
        }
    }
    // False only when no handle of this number is out; numbers past the
    // table are always looked up.
    bool maybe_handed_out(int fd) const {
        return fd >= kTracked ||
               (fd >= 0 && counts_[static_cast<std::size_t>(fd)].load(std::memory_order_acquire) > 0);
    }

private:
    static constexpr int kTracked = 1024;
    std::array<std::atomic<int>, kTracked> counts_{};
};

struct State {
    std::mutex mutex;
    Mode mode = Mode::simulate;
    std::map<std::string, Node, std::less<>> nodes;
    std::vector<Handle> handles;  // newest last; several may be handle 0
    HandleNumbers handle_numbers;  // follows handles
    std::vector<Event> trace;
    int mask = 0x14;
    bool store_mask = true;
    bool mask_through = false;
    bool forward = false;

    State() { restore_defaults(); }

    void restore_defaults() {
        mode = Mode::simulate;
        nodes.clear();
        for (const std::string& path : FakeKernel::device_nodes()) {
            nodes[path] = Node{};
        }
        trace.clear();
        mask = 0x14;
        store_mask = true;
        mask_through = false;
        forward = false;
    }

    const Node* find_node(std::string_view path) const {
        const auto it = nodes.find(path);
        if (it == nodes.end() || it->second.state == NodeState::missing) {
            return nullptr;
        }
        return &it->second;
    }

    std::vector<Handle>::iterator find_handle(int fd) {
        const auto it = std::find_if(handles.rbegin(), handles.rend(),
                                     [fd](const Handle& h) { return h.fd == fd; });
        return it == handles.rend() ? handles.end() : std::prev(it.base());
    }
};

State& state() {
    static State s;
    return s;
}

// A real handle on /dev/null backs each simulated one, so handle numbers never
// collide with the process's own files; kept above stdio.
int backing_handle() {
    const int fd = real().open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && fd < 3) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        real().close(fd);
        return high;
    }
    return fd;
}

template <typename RealOpen>
int interposed_open(const char* path, int flags, RealOpen&& real_open) {
    if (!under_root(path)) {
        return real_open();
    }
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    int result = -1;
    int error = 0;
    if (s.mode == Mode::observe) {
        result = real_open();
        error = errno;
    } else if (const Node* node = s.find_node(path); node == nullptr) {
        error = ENOENT;
    } else if (node->state == NodeState::zero_handle) {
        result = 0;
    } else {
        result = backing_handle();
        error = errno;
    }
    if (result >= 0) {
        s.handles.push_back({result, path});
        s.handle_numbers.add(result);
    }
    Event e;
    e.kind = Event::Kind::open;
    e.path = path;
    e.arg = flags;
    e.result = result;
    s.trace.push_back(std::move(e));
    errno = error;
    return result;
}

template <typename RealAccess>
int interposed_access(const char* path, int mode, RealAccess&& real_access) {
    if (!under_root(path)) {
        return real_access();
    }
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    int result = -1;
    int error = ENOENT;
    if (s.mode == Mode::observe) {
        result = real_access();
        error = errno;
    } else if (s.find_node(path) != nullptr) {
        result = 0;
        error = 0;
    }
    Event e;
    e.kind = Event::Kind::access;
    e.path = path;
    e.arg = mode;
    e.result = result;
    s.trace.push_back(std::move(e));
    errno = error;
    return result;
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

std::string flags_text(int flags) {
    static const std::pair<int, const char*> kNamed[] = {
        {O_CREAT, "O_CREAT"},     {O_EXCL, "O_EXCL"},         {O_NOCTTY, "O_NOCTTY"},
        {O_TRUNC, "O_TRUNC"},     {O_APPEND, "O_APPEND"},     {O_NONBLOCK, "O_NONBLOCK"},
        {O_CLOEXEC, "O_CLOEXEC"}, {O_DIRECTORY, "O_DIRECTORY"}, {O_NOFOLLOW, "O_NOFOLLOW"},
    };
    std::string text;
    switch (flags & O_ACCMODE) {
        case O_RDONLY: text = "O_RDONLY"; break;
        case O_WRONLY: text = "O_WRONLY"; break;
        case O_RDWR: text = "O_RDWR"; break;
        default: text = "O_ACCMODE"; break;
    }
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

}  // namespace

std::string escape(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    out += c;
                } else {
                    char hex[8];
                    (void)std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));  // fits
                    out += hex;
                }
        }
    }
    return out;
}

std::string render(const Event& e) {
    const auto quoted = [](std::string_view s) { return "\"" + escape(s) + "\""; };
    switch (e.kind) {
        case Event::Kind::open:
            return "open " + e.path + " " + flags_text(e.arg) + " -> " +
                   (e.result > 0 ? std::string("fd") : std::to_string(e.result));
        case Event::Kind::access:
            return "access " + e.path + " " + access_mode_text(e.arg) + " -> " + std::to_string(e.result);
        case Event::Kind::write:
            return "write " + e.path + " " + quoted(e.bytes) + " " + std::to_string(e.count) + " -> " +
                   std::to_string(e.result);
        case Event::Kind::close:
            return "close " + e.path;
        case Event::Kind::log:
            return "log " + std::to_string(e.arg) + " " + quoted(e.path) + " " + quoted(e.bytes);
        case Event::Kind::mask: {
            char hex[16];
            (void)std::snprintf(hex, sizeof hex, "0x%02lx", static_cast<unsigned long>(e.result));  // fits
            return "mask " + quoted(e.path) + " " + std::to_string(e.arg) + " -> " + hex +
                   (e.stored ? " stored" : " not stored");
        }
    }
    return {};
}

FakeKernel& FakeKernel::instance() {
    static FakeKernel kernel;
    state();
    return kernel;
}

const std::vector<std::string>& FakeKernel::device_nodes() {
    static const std::vector<std::string> kNodes = {
        "/sys/power/wait_for_fb_status",
        "/sys/power/loadsteer/touch_boost",
        "/sys/power/loadsteer/long_duration_touch_boost",
        "/sys/power/loadsteer/launch_event",
        "/sys/power/loadsteer/apps/media_mode",
        "/sys/power/loadsteer/cluster/big/user_perf_lvl",
        "/sys/power/loadsteer/cluster/little/user_perf_lvl",
    };
    return kNodes;
}

void FakeKernel::reset() {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.restore_defaults();
}

void FakeKernel::set_mode(Mode mode) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.mode = mode;
}

void FakeKernel::set_node(std::string_view path, NodeState node_state) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.nodes[std::string(path)].state = node_state;
}

void FakeKernel::remove_node(std::string_view path) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (const auto it = s.nodes.find(path); it != s.nodes.end()) {
        s.nodes.erase(it);
    }
}

void FakeKernel::set_mask(int mask, bool store) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.mask = mask;
    s.store_mask = store;
    s.mask_through = false;
}

void FakeKernel::pass_mask_through() {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.mask_through = true;
}

void FakeKernel::forward_logs(bool forward) {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.forward = forward;
}

std::vector<Event> FakeKernel::trace() const {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.trace;
}

std::vector<std::string> FakeKernel::rendered_trace() const {
    const std::vector<Event> events = trace();
    std::vector<std::string> lines(events.size());
    std::transform(events.begin(), events.end(), lines.begin(), [](const Event& e) { return render(e); });
    return lines;
}

void FakeKernel::clear_trace() {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.trace.clear();
}

std::map<std::string, Node> FakeKernel::nodes() const {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return {s.nodes.begin(), s.nodes.end()};
}

std::multimap<std::string, int> FakeKernel::open_handles() const {
    State& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::multimap<std::string, int> handles;
    for (const Handle& h : s.handles) {
        handles.emplace(h.path, h.fd);
    }
    return handles;
}

}  // namespace sim

using sim::interposed_access;
using sim::interposed_open;
using sim::mode_argument;
using sim::real;
using sim::state;

// Interposed entry points. Exported with C names so that they come before the
// C library's in the process's global lookup scope.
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
    sim::State& s = state();
    if (!s.handle_numbers.maybe_handed_out(fd)) {
        return real().write(fd, bytes, count);
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto handle = s.find_handle(fd);
    if (handle == s.handles.end()) {
        lock.unlock();
        return real().write(fd, bytes, count);
    }
    ssize_t result = -1;
    int error = 0;
    std::string data(static_cast<const char*>(bytes), count);
    if (s.mode == sim::Mode::observe) {
        result = real().write(fd, bytes, count);
        error = errno;
    } else {
        const auto node = s.nodes.find(handle->path);
        if (node != s.nodes.end() && node->second.state == sim::NodeState::failing) {
            error = EIO;
        } else {
            if (node != s.nodes.end()) {
                node->second.last_value = data;
                ++node->second.writes;
            }
            result = static_cast<ssize_t>(count);
        }
    }
    sim::Event e;
    e.kind = sim::Event::Kind::write;
    e.path = handle->path;
    e.fd = fd;
    e.bytes = std::move(data);
    e.count = count;
    e.result = result;
    s.trace.push_back(std::move(e));
    errno = error;
    return result;
}

int close(int fd) {
    sim::State& s = state();
    if (!s.handle_numbers.maybe_handed_out(fd)) {
        return real().close(fd);
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto handle = s.find_handle(fd);
    if (handle == s.handles.end()) {
        lock.unlock();
        return real().close(fd);
    }
    sim::Event e;
    e.kind = sim::Event::Kind::close;
    e.path = handle->path;
    e.fd = fd;
    s.trace.push_back(std::move(e));
    s.handles.erase(handle);
    s.handle_numbers.remove(fd);
    // Handle 0 was never backed; the process's own stdin stays open.
    if (s.mode == sim::Mode::observe || fd != 0) {
        return real().close(fd);
    }
    return 0;
}

int __android_log_print(int priority, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = sim::format_text(fmt, args);
    va_end(args);
    sim::State& s = state();
    bool forward = false;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        sim::Event e;
        e.kind = sim::Event::Kind::log;
        e.path = tag != nullptr ? tag : "";
        e.arg = priority;
        e.bytes = text;
        s.trace.push_back(std::move(e));
        forward = s.forward;
    }
    // Outside the lock: the log library may write to a file of its own.
    return forward ? __android_log_write(priority, tag, text.c_str()) : 1;
}

int __ovralog_init_mask(const char* tag, int selector, int8_t* cache) {
    sim::State& s = state();
    bool through = false;
    int mask = 0;
    bool stored = false;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        through = s.mask_through;
        mask = s.mask;
        stored = s.store_mask;
    }
    if (through) {
        static const auto next = sim::next_symbol<sim::MaskFn>("__ovralog_init_mask");
        mask = next != nullptr ? next(tag, selector, cache) : 0;
        stored = cache != nullptr && __atomic_load_n(cache, __ATOMIC_RELAXED) >= 0;
    } else if (stored && cache != nullptr) {
        __atomic_store_n(cache, static_cast<int8_t>(mask), __ATOMIC_RELAXED);
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    sim::Event e;
    e.kind = sim::Event::Kind::mask;
    e.path = tag != nullptr ? tag : "";
    e.arg = selector;
    e.result = mask;
    e.stored = stored;
    s.trace.push_back(std::move(e));
    return mask;
}

}  // extern "C"
