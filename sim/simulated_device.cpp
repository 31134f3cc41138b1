// SPDX-License-Identifier: Apache-2.0
// The simulated device's control interface: what tests and powerhost set up
// and read back.
#include "sim/simulated_device.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "sim/device.h"
#include "sim/table_nodes.h"
#include "sim/trace_text.h"

namespace sim {

namespace {

// Compares the whole path and looks at no state, so it also accepts the table nodes that
// device_nodes() leaves out.
bool in_table(std::string_view path) {
    return std::any_of(std::begin(kNodeTable), std::end(kNodeTable),
                       [path](const TableNode& node) { return node.path == path; });
}

// Builds the exception and leaves the throw to set_node() and remove_node(), which thus refuse a
// path with the same text.
std::invalid_argument not_a_node(std::string_view path) {
    return std::invalid_argument("sim: " + std::string(path) +
                                 " is no node of the device table (sim/device_table.h); "
                                 "add_extra_node() makes a node of a test's own");
}

}  // namespace

// The object holds no data of its own: what its methods set and read lives in the Device that
// device() returns, guarded by that device's mutex.
SimulatedDevice& SimulatedDevice::instance() {
    static SimulatedDevice simulated;
    device();
    return simulated;
}

const std::vector<std::string>& SimulatedDevice::device_nodes() {
    // Built on the first call and kept, so the returned reference stays good for later callers.
    static const std::vector<std::string> kNodes = [] {
        std::vector<std::string> nodes;
        for (const TableNode& node : kNodeTable) {
            if (on_default_device(node)) {
                nodes.emplace_back(node.path);
            }
        }
        return nodes;
    }();
    return kNodes;
}

void SimulatedDevice::reset() {
    Device& d = device();
    // Filled under the lock but closed after it is released, so the mutex is not held across these
    // closes. They go through real() because a plain close() would land in the interposed entry
    // point and come back to the device.
    std::vector<int> backing;
    {
        const std::lock_guard<std::mutex> lock(d.mutex);
        backing = d.restore_defaults();
    }
    for (const int fd : backing) {
        real().close(fd);
    }
}

void SimulatedDevice::set_mode(Mode mode) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mode = mode;
}

void SimulatedDevice::set_node(std::string_view path, NodeState node_state) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // Checked under the same lock as the change, so a reset() on another thread cannot drop an
    // extra node between the two. The guard releases the lock when this throws.
    if (!in_table(path) && d.extra_nodes.count(path) == 0) {
        throw not_a_node(path);
    }
    d.set_state(path, node_state);
}

void SimulatedDevice::remove_node(std::string_view path) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    if (!in_table(path) && d.extra_nodes.count(path) == 0) {
        throw not_a_node(path);
    }
    d.remove(path);
}

void SimulatedDevice::add_extra_node(std::string_view path, NodeState node_state) {
    constexpr std::string_view kFolder = POWERSIM_ROOT "/";
    // The folder alone is refused too, as it names no node: "/sys/power/" has 11 characters, so a
    // path needs at least 12.
    if (path.size() <= kFolder.size() || path.substr(0, kFolder.size()) != kFolder) {
        throw std::invalid_argument("sim: an extra node lies under " + std::string(kFolder) + ", not at " +
                                    std::string(path));
    }
    if (in_table(path)) {
        throw std::invalid_argument("sim: " + std::string(path) + " is a node of the table already");
    }
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // Adding the same extra path again is no error; the call then just sets its state.
    d.extra_nodes.emplace(path);
    d.set_state(path, node_state);
}

void SimulatedDevice::set_mask(int mask, bool cache) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mask = mask;
    d.cache_mask = cache;
    // The later of set_mask() and pass_mask_through() wins.
    d.mask_through = false;
}

void SimulatedDevice::pass_mask_through() {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mask_through = true;
}

void SimulatedDevice::forward_logs(bool forward) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.forward = forward;
}

void SimulatedDevice::observe(DeviceObserver* observer) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // Set before the loop so that the new observer is the one told of the nodes. The lock is held
    // throughout, so no change made under it falls between this first account and later events.
    d.observer = observer;
    for (const auto& [path, entry] : d.nodes) {
        d.node_changed(path);
    }
}

std::vector<Call> SimulatedDevice::trace() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // The copy is complete before the guard lets go, so callers read it without the lock.
    return d.trace;
}

std::vector<std::string> SimulatedDevice::rendered_trace() const {
    // trace() takes the mutex itself, so it must not be held here; rendering then works on the
    // copy.
    const std::vector<Call> calls = trace();
    std::vector<std::string> lines(calls.size());
    std::transform(calls.begin(), calls.end(), lines.begin(), [](const Call& e) { return render(e); });
    return lines;
}

std::vector<std::string> SimulatedDevice::store_trace() const {
    std::vector<std::string> lines;
    for (const Call& e : trace()) {
        // The result is not looked at, so a write the store refused is listed as well.
        if (e.kind == Call::Kind::write && e.reached_store) {
            lines.push_back(render_store(e));
        }
    }
    return lines;
}

void SimulatedDevice::clear_trace() {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // Nodes, their last values and open handles stay as they are; reset() is the call that
    // restores those.
    d.trace.clear();
}

std::map<std::string, Node> SimulatedDevice::nodes() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    std::map<std::string, Node> nodes;
    for (const auto& [path, entry] : d.nodes) {
        nodes.emplace(path, entry.node);
    }
    return nodes;
}

std::multimap<std::string, int> SimulatedDevice::open_handles() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // A multimap because one node can be open several times: handles 5 and 6 on the same path give
    // two entries.
    std::multimap<std::string, int> handles;
    for (const Handle& h : d.handles) {
        handles.emplace(h.path, h.fd);
    }
    return handles;
}

}  // namespace sim
