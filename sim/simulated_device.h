// SPDX-License-Identifier: Apache-2.0
// A simulated device for power modules: interposes the file calls a module
// makes on /sys/power (open and its variants, access, write, close), the
// platform log print and the mask call, and traces them in one order.
// Link it into the host program ahead of the C library; everything outside
// /sys/power passes straight on to it.
//
// SimulatedDevice is how tests and powerhost set the device up and read it
// back.
#ifndef SIM_SIMULATED_DEVICE_H
#define SIM_SIMULATED_DEVICE_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/call.h"
#include "sim/device_observer.h"
#include "sim/node.h"
#include "sim/node_states.h"

namespace sim {

// How the device takes the calls on /sys/power.
enum class Mode {
    simulate,      // nodes live in memory
    pass_through,  // calls pass through to the real files; the trace still has them
};

class SimulatedDevice {
public:
    static SimulatedDevice& instance();

    // The default device (every node of the table in its initial state: the
    // hotplug touch-boost node absent), mask 0x14 cached, empty trace,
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
    // The mask that the interposed mask call returns, and whether it caches it.
    void set_mask(int mask, bool cache);
    // Let the real mask library decide instead.
    void pass_mask_through();
    // Also hand each traced log line to the platform log library.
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

    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

private:
    SimulatedDevice() = default;
};

}  // namespace sim

#endif
