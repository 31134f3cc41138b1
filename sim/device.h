// The simulated device's state behind its interposers and its control
// interface: the nodes, the handles handed out, the trace and the mask.
// Internal to powersim.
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

#include "sim/fake_kernel.h"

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

// The outcome of one call, as the interposer hands it back.
struct CallResult {
    long result = -1;
    int error = 0;
};

struct Device {
    std::mutex mutex;
    Mode mode = Mode::simulate;
    std::map<std::string, NodeEntry, std::less<>> nodes;
    std::set<std::string, std::less<>> extra_nodes;  // nodes a test added beside the table's
    std::vector<Handle> handles;                     // newest last; several may be handle 0
    HandleNumbers handle_numbers;                    // follows handles
    std::vector<Event> trace;
    std::uint64_t incarnations = 0;
    int mask = 0x14;
    bool store_mask = true;
    bool mask_through = false;
    bool forward = false;

    Device() { restore_defaults(); }

    // Everything below is called with the mutex held.
    void restore_defaults();
    void set_state(std::string_view path, NodeState state);
    void remove(std::string_view path);

    // A simulated open and existence test of a node.
    CallResult open_node(std::string_view path, int flags);
    CallResult access_node(std::string_view path) const;
    // A write on a handle the device handed out; fills in the event's result.
    void write_node(const Handle& handle, Event& event);

    Handle* find_handle(int fd);
    void forget_handle(int fd);

private:
    const NodeEntry* live_node(std::string_view path) const;
};

Device& device();

// The C library's own file calls, behind the interposed ones.
struct RealCalls {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*access)(const char*, int);
    int (*faccessat)(int, const char*, int, int);
    ssize_t (*write)(int, const void*, size_t);
    int (*close)(int);
};
const RealCalls& real();

}  // namespace sim

#endif
