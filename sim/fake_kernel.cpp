// The simulated device's control interface: what tests, powerhost and the
// benchmarks set up and read back.
#include "sim/fake_kernel.h"

#include <algorithm>

#include "sim/device.h"

namespace sim {

// Sets up and reads back the one shared device, keeping no state of its own. Each method that
// touches the device locks its mutex for the whole step, then changes fields directly or calls a
// Device method that relies on that lock. Readers return copies, so results stay valid while the
// device runs on. The mutex is not recursive, so a method holding it must not call another that
// locks.
FakeKernel& FakeKernel::instance() {
    static FakeKernel kernel;
    device();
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
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.restore_defaults();
}

void FakeKernel::set_mode(Mode mode) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mode = mode;
}

void FakeKernel::set_node(std::string_view path, NodeState node_state) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.set_state(path, node_state);
}

void FakeKernel::remove_node(std::string_view path) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.remove(path);
}

// Also ends pass_mask_through, so the later of the two calls decides.
void FakeKernel::set_mask(int mask, bool store) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mask = mask;
    d.store_mask = store;
    d.mask_through = false;
}

void FakeKernel::pass_mask_through() {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.mask_through = true;
}

void FakeKernel::forward_logs(bool forward) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.forward = forward;
}

void FakeKernel::observe(DeviceObserver* observer) {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.observer = observer;
    // Done under the same lock that sets the observer, so no change made under the lock can slip
    // in between. With a null observer node_changed returns at once. Calls already in the trace
    // stay there.
    for (const auto& [path, entry] : d.nodes) {
        d.node_changed(path);
    }
}

std::vector<Event> FakeKernel::trace() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    return d.trace;
}

std::vector<std::string> FakeKernel::rendered_trace() const {
    // trace() locks and copies, so the rendering runs without holding up the device.
    const std::vector<Event> events = trace();
    std::vector<std::string> lines(events.size());
    std::transform(events.begin(), events.end(), lines.begin(), [](const Event& e) { return render(e); });
    return lines;
}

std::vector<std::string> FakeKernel::store_trace() const {
    std::vector<std::string> lines;
    for (const Event& e : trace()) {
        // Refused writes are kept, such as one that failed with EBUSY. Writes of 0 bytes or to a
        // dead handle never get as far as the store in write_node and are left out.
        if (e.kind == Event::Kind::write && e.reached_store) {
            lines.push_back(render_store(e));
        }
    }
    return lines;
}

void FakeKernel::clear_trace() {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.trace.clear();
}

std::map<std::string, Node> FakeKernel::nodes() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    std::map<std::string, Node> nodes;
    // Nodes set to missing are listed too, with that state; removed ones are not.
    for (const auto& [path, entry] : d.nodes) {
        nodes.emplace(path, entry.node);
    }
    return nodes;
}

std::multimap<std::string, int> FakeKernel::open_handles() const {
    Device& d = device();
    const std::lock_guard<std::mutex> lock(d.mutex);
    // A multimap, as one node can be open through several handles at once.
    std::multimap<std::string, int> handles;
    for (const Handle& h : d.handles) {
        handles.emplace(h.path, h.fd);
    }
    return handles;
}

}  // namespace sim
