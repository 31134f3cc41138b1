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

namespace sim {

enum class NodeState {
    present,      // opens, takes every write
    missing,      // open and access fail with ENOENT
    failing,      // exists and opens, every write fails with EIO
    zero_handle,  // open returns handle 0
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
    long result = 0;  // open, access, write; the mask returned
    bool stored = false;  // mask: the cache held a mask afterwards
};

// One line per event, bytes escaped, e.g.
//   write /sys/power/wait_for_fb_status "1" 1 -> 1
// Successful opens render as "-> fd" unless the handle is 0.
std::string render(const Event& event);
std::string escape(std::string_view bytes);

struct Node {
    NodeState state = NodeState::present;
    std::string last_value;  // bytes of the last accepted write
    std::size_t writes = 0;
};

class FakeKernel {
public:
    static FakeKernel& instance();

    // All seven nodes of the device present, mask 0x14 stored, empty trace,
    // simulate mode, mask and logs not passed on.
    void reset();
    void set_mode(Mode mode);
    void set_node(std::string_view path, NodeState state);
    void remove_node(std::string_view path);
    // The mask that the interposed mask call returns, and whether it stores it.
    void set_mask(int mask, bool store);
    // Let the real mask library decide instead.
    void pass_mask_through();
    // Also hand each recorded log line to the platform log library.
    void forward_logs(bool forward);

    std::vector<Event> trace() const;
    std::vector<std::string> rendered_trace() const;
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
