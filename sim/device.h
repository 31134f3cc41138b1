// SPDX-License-Identifier: Apache-2.0
// The simulated device's state behind its interposers and its control
// interface: the nodes, the handles handed out, the trace and the mask.
// Internal to powersim. Its call families are in sim/device_calls.cpp; the
// rest (nodes, handles, trace, and the real calls behind) in
// sim/device_state.cpp.
#ifndef SIM_DEVICE_H
#define SIM_DEVICE_H

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simulated_device.h"

namespace sim {

// How many handed-out handles carry each number, readable without the lock:
// write and close on a number the device never handed out pass straight on.
// A sanitizer reporting from inside the device's lock closes files of its
// own, and must not wait for that lock.
class HandleNumbers {
public:
    void add(int fd);
    void remove(int fd);
    // False only when no handle of this number is out; numbers past the
    // table are always looked up.
    bool maybe_handed_out(int fd) const;

private:
    static constexpr int kTracked = 1024;
    std::array<std::atomic<int>, kTracked> counts_{};
};

struct NodeEntry {
    Node node;
    // A node that comes back after being removed is a new node: handles
    // opened on an earlier incarnation stay dead.
    std::uint64_t incarnation = 0;
};

struct Handle {
    int fd;
    std::string path;
    std::uint64_t incarnation;
    bool backed;  // a real /dev/null handle stands behind the number
};

// The outcome of one call.
struct CallResult {
    long result = -1;
    int error = 0;
};

// One open as the program made it: the variant's directory (AT_FDCWD for
// none), the flags the module passed, and what the variant adds to them.
struct OpenCall {
    int dirfd;
    const char* path;
    int flags;
    int added_flags;
    mode_t mode;
};

struct Device {
    std::mutex mutex;
    // Read without the lock as well: the control interface sets these between
    // calls, and a call must not wait for the lock to know them.
    std::atomic<Mode> mode = Mode::simulate;
    std::atomic<int> mask = 0x14;
    std::atomic<bool> cache_mask = true;
    std::atomic<bool> mask_through = false;
    // Everything below is guarded by the mutex.
    std::map<std::string, NodeEntry, std::less<>> nodes;
    std::set<std::string, std::less<>> extra_nodes;  // nodes a test added beside the table's
    std::vector<Handle> handles;                     // newest last; several may be handle 0
    HandleNumbers handle_numbers;                    // follows handles; read without the lock
    std::vector<Call> trace;
    std::uint64_t incarnations = 0;
    bool forward = false;
    DeviceObserver* observer = nullptr;

    Device() { (void)restore_defaults(); }

    // The call families, as the interposers pass them on (sim/device_calls.cpp).
    // Each takes a call on a path under /sys/power, or on a handle the device
    // handed out, and passes every other straight on. It decides there
    // between the real file (pass_through) and the simulated node (simulate),
    // traces the call and leaves errno as the call would.
    int open(const OpenCall& call);
    int access(int dirfd, const char* path, int mode_bits, int flags);
    ssize_t write(int fd, const void* bytes, std::size_t count);
    int close(int fd);
    int log(int priority, const char* tag, const std::string& text);
    int init_mask(const char* tag, int selector, std::int8_t* cache);

    // Everything below is called with the mutex held (sim/device_state.cpp).

    // The one way into the trace, or to the observer in its place. Under the
    // lock, so that the trace's order is the order the calls took effect in;
    // whatever is hooked here must not call back into the device (a write of
    // its own goes through real()).
    void trace_call(Call call);
    // Tells the observer, if any, how the node stands now.
    void node_changed(std::string_view path);
    // The default device; returns the backing handles that were open, for
    // the caller to close once it has let go of the lock.
    [[nodiscard]] std::vector<int> restore_defaults();
    void set_state(std::string_view path, NodeState state);
    void remove(std::string_view path);

    // A simulated open. A node that opens with a real handle behind it takes
    // `backing` (the handle, or the failure to get one); given none, it asks
    // for one in wants_backing and does nothing else.
    struct NodeOpen {
        CallResult result;
        bool wants_backing = false;
        bool took_backing = false;
    };
    NodeOpen open_node(std::string_view path, int flags, const CallResult* backing);
    // A simulated existence test.
    CallResult access_node(std::string_view path) const;
    // A simulated write on a handle the device handed out; sets the call's
    // reached_store.
    CallResult write_node(const Handle& handle, Call& call);

    void add_handle(Handle handle);
    Handle* find_handle(int fd);
    void forget_handle(int fd);

private:
    const NodeEntry* live_node(std::string_view path) const;
};

Device& device();

// The C library's own file calls, behind the interposed ones. Every open and
// existence test goes through its *at form.
struct RealCalls {
    int (*openat)(int, const char*, int, ...);
    int (*faccessat)(int, const char*, int, int);
    ssize_t (*write)(int, const void*, size_t);
    int (*close)(int);
};
const RealCalls& real();

}  // namespace sim

#endif
