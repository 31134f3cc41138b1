// A simulated device for power modules: interposes the file calls a module
// makes on /sys/power (open and its variants, access, write, close), the
// platform log print and the mask call, and records them in one ordered trace.
// Link it into the host program ahead of the C library; everything outside
// /sys/power passes through untouched.
#ifndef SIM_FAKE_KERNEL_H
#define SIM_FAKE_KERNEL_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/escape.h"

namespace sim {

// How a node behaves, as a sysfs attribute of a real kernel does. A state
// applies at once, also to handles already open on the node.
enum class NodeState {
    present,      // opens, its store takes every write
    missing,      // open and access fail with ENOENT; handles opened before fail with ENODEV
    failing,      // opens, its store refuses every write with EINVAL
    busy,         // opens, its store refuses every write with EBUSY
    short_write,  // opens, its store takes one byte fewer than written (so 0 of 1)
    read_only,    // exists, but open for writing fails with EACCES, even for root
    zero_handle,  // open returns handle 0 (in-process tests; a real kernel never does)
};

enum class Mode {
    simulate,  // nodes live in memory
    observe,   // calls reach the real files; the trace still records them
};

struct Event {
    enum class Kind { open, access, write, close, log, mask };
    Kind kind{};
    std::string path;   // node path; tag for log and mask
    int arg = 0;        // open flags, access mode, log priority, mask selector
    int fd = -1;        // write and close
    std::string bytes;  // written bytes; formatted log text
    std::size_t count = 0;
    long result = 0;             // open, access, write; the mask returned
    int error = 0;               // errno of a failed open, access or write
    bool stored = false;         // mask: the cache held a mask afterwards
    bool reached_store = false;  // write: the node's store was called
};

// One line per event, bytes escaped, failures with their errno name, e.g.
//   write /sys/power/wait_for_fb_status "1" 1 -> 1
//   open /sys/power/loadsteer/touch_boost O_WRONLY -> -1 ENOENT
// Successful opens render as "-> fd" unless the handle is 0.
std::string render(const Event& event);
// A write as the node's store saw it, the form a kernel's trace takes too:
//   store /sys/power/loadsteer/touch_boost 30 "1\n\0..." -> -EBUSY
std::string render_store(const Event& write);
// "ENOENT" for ENOENT; the number for one without a name.
std::string errno_name(int error);

struct Node {
    NodeState state = NodeState::present;
    std::string last_value;  // bytes of the last accepted write
    std::size_t writes = 0;
};

// Told of every event and node change as it happens, in trace order. Called
// with the device's lock held: it must not call back into the device.
class DeviceObserver {
public:
    virtual void recorded(const Event& event) = 0;
    // The node as it is now; null when it was removed.
    virtual void node_changed(const std::string& path, const Node* node) = 0;

protected:
    ~DeviceObserver() = default;
};

class FakeKernel {
public:
    static FakeKernel& instance();

    // All seven nodes of the device present, mask 0x14 stored, empty trace,
    // simulate mode, mask and logs not passed on. Handles handed out before
    // are closed and forgotten: whoever held them (an unloaded module) is gone.
    void reset();
    void set_mode(Mode mode);
    // A node that goes missing, or is removed, leaves every handle open on it
    // dead for good; putting it back makes a new node that only new opens reach.
    void set_node(std::string_view path, NodeState state);
    void remove_node(std::string_view path);
    // The mask that the interposed mask call returns, and whether it stores it.
    void set_mask(int mask, bool store);
    // Let the real mask library decide instead.
    void pass_mask_through();
    // Also hand each recorded log line to the platform log library.
    void forward_logs(bool forward);
    // From now on events go to the observer instead of into trace(), so that
    // a long run keeps no trace in memory; it is first told every node as it
    // stands. Null goes back to keeping the trace. reset() clears it.
    void observe(DeviceObserver* observer);

    std::vector<Event> trace() const;
    std::vector<std::string> rendered_trace() const;
    // The writes that reached a node's store, rendered by render_store.
    std::vector<std::string> store_trace() const;
    void clear_trace();
    std::map<std::string, Node> nodes() const;
    // Handles the device has handed out and not seen closed, by node path.
    std::multimap<std::string, int> open_handles() const;

    // The seven nodes a device of this kind has.
    static const std::vector<std::string>& device_nodes();

    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

private:
    FakeKernel() = default;
};

}  // namespace sim

#endif
