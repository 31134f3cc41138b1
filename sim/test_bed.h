// A simulated device for power modules: interposes the file calls a module
// makes on /sys/power (open and its variants, access, write, close), the
// platform log print and the mask call, and records them in one ordered trace.
// Link it into the host program ahead of the C library; everything outside
// /sys/power passes through untouched.
#ifndef SIM_TEST_BED_H
#define SIM_TEST_BED_H

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_table.h"
#include "sim/escape.h"

namespace sim {

// How a node behaves, as a sysfs attribute of a real kernel does: the states
// of sim/device_table.h, which says what each does. A state applies at once,
// also to handles already open on the node.
enum class NodeState {
#define SIM_STATE(name, word) name,
    POWERSIM_STATES(SIM_STATE)
#undef SIM_STATE
// Older names, as the older words: failing is refusing.
#define SIM_STATE_ALIAS(name, word, state) name = (state),
        POWERSIM_STATE_ALIASES(SIM_STATE_ALIAS)
#undef SIM_STATE_ALIAS
};

// Every state once, in the table's order.
inline constexpr NodeState kStates[] = {
#define SIM_STATE(name, word) NodeState::name,
    POWERSIM_STATES(SIM_STATE)
#undef SIM_STATE
};

struct StateWord {
    std::string_view word;
    NodeState state;
};

// Every state's word in the table's order, then the older words: a state's
// first row is the word it is printed as.
inline constexpr StateWord kStateWords[] = {
#define SIM_STATE(name, word) {word, NodeState::name},
    POWERSIM_STATES(SIM_STATE)
#undef SIM_STATE
#define SIM_STATE_ALIAS(name, word, state) {word, NodeState::state},
        POWERSIM_STATE_ALIASES(SIM_STATE_ALIAS)
#undef SIM_STATE_ALIAS
};

// "read-only" for read_only; "?" for a value outside the table.
constexpr std::string_view state_word(NodeState state) {
    const auto* row = std::find_if(std::begin(kStateWords), std::end(kStateWords),
                                   [state](const StateWord& r) { return r.state == state; });
    return row != std::end(kStateWords) ? row->word : "?";
}

// The state a word names, older words included; nothing for any other word.
constexpr std::optional<NodeState> state_of_word(std::string_view word) {
    const auto* row = std::find_if(std::begin(kStateWords), std::end(kStateWords),
                                   [word](const StateWord& r) { return r.word == word; });
    return row != std::end(kStateWords) ? std::optional(row->state) : std::nullopt;
}

struct TableNode {
    std::string_view name;  // short name, as powerhost takes it
    std::string_view path;
    NodeState initial;  // on the default device; a missing node is absent there
};

// Every node of the device, in the table's order.
inline constexpr TableNode kNodeTable[] = {
#define SIM_NODE(name, path, initial) {#name, path, NodeState::initial},
    POWERSIM_NODES(SIM_NODE)
#undef SIM_NODE
};

// The table's node of a short name or path; nullptr for any other.
constexpr const TableNode* table_node(std::string_view name_or_path) {
    const auto* node = std::find_if(
        std::begin(kNodeTable), std::end(kNodeTable),
        [name_or_path](const TableNode& n) { return n.name == name_or_path || n.path == name_or_path; });
    return node != std::end(kNodeTable) ? node : nullptr;
}

struct VariantRow {
    std::string_view path;
    NodeState state;
};

// The settings that turn the default device into one whose touch boost sits
// on the hotplug path.
inline constexpr VariantRow kHotplugVariant[] = {
#define SIM_VARIANT(node, state) {table_node(#node)->path, NodeState::state},
    POWERSIM_HOTPLUG_VARIANT(SIM_VARIANT)
#undef SIM_VARIANT
};

enum class Mode {
    simulate,      // nodes live in memory
    pass_through,  // calls pass through to the real files; the trace still records them
};

struct Call {
    enum class Kind { open, access, write, close, log, mask };
    Kind kind{};
    std::string path{};   // node path; tag for log and mask
    int arg = 0;          // open flags, access mode, log priority, mask selector
    int fd = -1;          // write and close
    std::string bytes{};  // written bytes; formatted log text
    std::size_t count = 0;
    long result = 0;             // open, access, write; the mask returned
    int error = 0;               // errno of a failed open, access or write
    bool stored = false;         // mask: the cache held a mask afterwards
    bool reached_store = false;  // write: the node's store was called
};

// One line per call, bytes escaped, failures with their errno name, e.g.
//   write /sys/power/wait_for_fb_status "1" 1 -> 1
//   open /sys/power/loadsteer/touch_boost O_WRONLY -> -1 ENOENT
// Successful opens render as "-> fd" unless the handle is 0.
std::string render(const Call& call);
// A write as the node's store saw it, the form a kernel's trace takes too:
//   store /sys/power/loadsteer/touch_boost 30 "1\n\0..." -> -EBUSY
std::string render_store(const Call& write);
// "ENOENT" for ENOENT; the number for one without a name.
std::string errno_name(int error);

struct Node {
    NodeState state = NodeState::present;
    std::string last_value;  // bytes of the last accepted write
    std::size_t writes = 0;
};

// Told of every call and node change as it happens, in trace order. Called
// with the device's lock held: it must not call back into the device.
class DeviceObserver {
public:
    virtual void recorded(const Call& call) = 0;
    // The node as it is now; null when it was removed.
    virtual void node_changed(const std::string& path, const Node* node) = 0;

protected:
    ~DeviceObserver() = default;
};

class TestBed {
public:
    static TestBed& instance();

    // The default device (every node of the table in its initial state: the
    // hotplug touch-boost node absent), mask 0x14 stored, empty trace,
    // simulate mode, mask and logs not passed on, no extra nodes. Handles
    // handed out before are closed and forgotten: whoever held them (an
    // unloaded module) is gone.
    void reset();
    void set_mode(Mode mode);
    // A node of the table, or an extra node; any other path throws
    // std::invalid_argument, so that a misspelt path fails instead of making
    // a new node while the one meant stays as it was. A node that goes
    // missing, or is removed, leaves every handle open on it dead for good;
    // putting it back makes a new node that only new opens reach.
    void set_node(std::string_view path, NodeState state);
    void remove_node(std::string_view path);
    // A node the table does not have, under /sys/power/, until the next
    // reset; set_node and remove_node take it from then on. Throws
    // std::invalid_argument for a path outside /sys/power/ or of the table.
    void add_extra_node(std::string_view path, NodeState state = NodeState::present);
    // The mask that the interposed mask call returns, and whether it stores it.
    void set_mask(int mask, bool store);
    // Let the real mask library decide instead.
    void pass_mask_through();
    // Also hand each recorded log line to the platform log library.
    void forward_logs(bool forward);
    // From now on calls go to the observer instead of into trace(), so that
    // a long run keeps no trace in memory; it is first told every node as it
    // stands. Null goes back to keeping the trace. reset() clears it.
    void observe(DeviceObserver* observer);

    std::vector<Call> trace() const;
    std::vector<std::string> rendered_trace() const;
    // The writes that reached a node's store, rendered by render_store.
    std::vector<std::string> store_trace() const;
    void clear_trace();
    std::map<std::string, Node> nodes() const;
    // Handles the device has handed out and not seen closed, by node path.
    std::multimap<std::string, int> open_handles() const;

    // The nodes the default device has, in the table's order: all but those
    // whose initial state is missing.
    static const std::vector<std::string>& device_nodes();

    TestBed(const TestBed&) = delete;
    TestBed& operator=(const TestBed&) = delete;

private:
    TestBed() = default;
};

}  // namespace sim

#endif
