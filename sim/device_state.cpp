// SPDX-License-Identifier: Apache-2.0
// Device's state: its nodes, the handles it handed out, its trace; and the
// real calls behind the interposed ones.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/device.h"
#include "sim/table_nodes.h"

namespace sim {
namespace {

// Holds the simulated nodes and the handles opened on them, and answers open, access and write
// from that state. open_node stamps each new handle with its node's incarnation, write_node
// compares the two to tell whether the handle still belongs to the node, and forget_handle drops
// it. set_state, remove and write_node report node changes to the observer. The Device methods
// here take no lock themselves; FakeKernel holds the device's mutex around its calls to them.
template <typename Fn>
Fn next_symbol(const char* name) {
    // RTLD_NEXT searches only the objects after this one, so the result is not the interposed
    // function, which would call itself again.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// What the node's store returns for `count` bytes, as a sysfs store would.
CallResult store(NodeState state, std::size_t count) {
    // Needs a count above 0: a short write of 0 would give -1 with no errno. 30 bytes give 29, and
    // 1 byte gives 0, which still counts as success. The default also covers read_only, so a
    // handle opened before that state was set keeps writing.
    switch (state) {
        case NodeState::refusing: return {-1, EINVAL};
        case NodeState::busy: return {-1, EBUSY};
        case NodeState::short_write: return {static_cast<long>(count) - 1, 0};
        default: return {static_cast<long>(count), 0};
    }
}

}  // namespace

// A count, not a flag, since handles can share a number: two zero handles make it 2, and
// forgetting one leaves 1.
void HandleNumbers::add(int fd) {
    if (fd >= 0 && fd < kTracked) {
        counts_[static_cast<std::size_t>(fd)].fetch_add(1, std::memory_order_release);
    }
}

void HandleNumbers::remove(int fd) {
    if (fd >= 0 && fd < kTracked) {
        counts_[static_cast<std::size_t>(fd)].fetch_sub(1, std::memory_order_release);
    }
}

// True is only a hint: numbers from kTracked up are not counted, so they answer true whether
// handed out or not. Negative numbers answer false.
bool HandleNumbers::maybe_handed_out(int fd) const {
    return fd >= kTracked ||
           (fd >= 0 && counts_[static_cast<std::size_t>(fd)].load(std::memory_order_acquire) > 0);
}

const RealCalls& real() {
    static const RealCalls calls = {
        next_symbol<decltype(RealCalls::openat)>("openat"),
        next_symbol<decltype(RealCalls::faccessat)>("faccessat"),
        next_symbol<decltype(RealCalls::write)>("write"),
        next_symbol<decltype(RealCalls::close)>("close"),
    };
    return calls;
}

// Never destroyed: a module's destructors run after the process's own and
// may still make file calls.
Device& device() {
    static auto* const d = new Device;
    return *d;
}

void Device::trace_call(Call call) {
    if (observer != nullptr) {
        observer->traced(call);
    } else {
        trace.push_back(std::move(call));
    }
}

// Looks the path up again, so callers change the map first. An erased node is told as null; one
// set to missing is still in the map and is told with that state.
void Device::node_changed(std::string_view path) {
    if (observer == nullptr) {
        return;
    }
    const auto it = nodes.find(path);
    observer->node_changed(std::string(path), it != nodes.end() ? &it->second.node : nullptr);
}

std::vector<int> Device::restore_defaults() {
    mode = Mode::simulate;
    nodes.clear();
    extra_nodes.clear();
    // A node missing on the default device is absent from it, as a kernel
    // has no attribute for it.
    for (const TableNode& node : kNodeTable) {
        if (node.initial != NodeState::missing) {
            nodes.emplace(node.path, NodeEntry{Node{node.initial, {}, 0}, ++incarnations});
        }
    }
    std::vector<int> backing;
    for (const Handle& h : handles) {
        handle_numbers.remove(h.fd);
        if (h.backed) {
            backing.push_back(h.fd);
        }
    }
    handles.clear();
    trace.clear();
    mask = 0x14;
    cache_mask = true;
    mask_through = false;
    forward = false;
    observer = nullptr;
    return backing;
}

// A handle opened at incarnation 5 is dead once the node goes missing (6), and stays so when it
// returns (7). Going from present to busy keeps the number, so open handles meet the new state.
void Device::set_state(std::string_view path, NodeState state) {
    const auto it = nodes.find(path);
    if (it == nodes.end()) {
        nodes.emplace(std::string(path), NodeEntry{Node{state, {}, 0}, ++incarnations});
        node_changed(path);
        return;
    }
    NodeEntry& entry = it->second;
    // Going away, or coming back, ends the node that handles were opened on.
    if ((entry.node.state == NodeState::missing) != (state == NodeState::missing)) {
        entry.incarnation = ++incarnations;
    }
    entry.node.state = state;
    node_changed(path);
}

void Device::remove(std::string_view path) {
    if (const auto it = nodes.find(path); it != nodes.end()) {
        nodes.erase(it);
        node_changed(path);
    }
}

const NodeEntry* Device::live_node(std::string_view path) const {
    const auto it = nodes.find(path);
    if (it == nodes.end() || it->second.node.state == NodeState::missing) {
        return nullptr;
    }
    return &it->second;
}

// May take two calls: with null backing, a node that needs a real descriptor only says so and adds
// no handle. The call with the backing result checks the node afresh, as it may have changed in
// between.
Device::NodeOpen Device::open_node(std::string_view path, int flags, const CallResult* backing) {
    const NodeEntry* entry = live_node(path);
    if (entry == nullptr) {
        return {{-1, ENOENT}};
    }
    const NodeState state = entry->node.state;
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out; O_WRONLY and
    // O_RDWR both fail here.
    if (state == NodeState::read_only && (flags & O_ACCMODE) != O_RDONLY) {
        return {{-1, EACCES}};
    }
    if (state == NodeState::zero_handle) {
        // Not backed: 0 is no descriptor opened for this node, so restore_defaults leaves it out
        // of its list.
        add_handle({0, std::string(path), entry->incarnation, false});
        return {{0, 0}};
    }
    if (backing == nullptr) {
        return {{}, true};
    }
    if (backing->result < 0) {
        return {*backing};
    }
    add_handle({static_cast<int>(backing->result), std::string(path), entry->incarnation, true});
    return {*backing, false, true};
}

CallResult Device::access_node(std::string_view path) const {
    return live_node(path) != nullptr ? CallResult{0, 0} : CallResult{-1, ENOENT};
}

CallResult Device::write_node(const Handle& handle, Call& call) {
    const auto it = nodes.find(handle.path);
    // Checked before the count, so even an empty write to a dead handle gives ENODEV.
    if (it == nodes.end() || it->second.node.state == NodeState::missing ||
        it->second.incarnation != handle.incarnation) {
        return {-1, ENODEV};
    }
    // Nothing to store; the kernel returns before calling it.
    if (call.count == 0) {
        return {0, 0};
    }
    Node& node = it->second.node;
    const CallResult stored = store(node.state, call.count);
    // Set for refused writes too, since the store was called and then said no.
    call.reached_store = true;
    if (stored.result >= 0) {
        // Every write lands at the start of the node: the position is ignored.
        node.last_value = call.bytes.substr(0, static_cast<std::size_t>(stored.result));
        ++node.writes;
        node_changed(handle.path);
    }
    return stored;
}

void Device::add_handle(Handle handle) {
    handle_numbers.add(handle.fd);
    handles.push_back(std::move(handle));
}

// Searches from the newest handle back, so the latest open wins when a number occurs twice. Use
// the pointer before handles are added or forgotten.
Handle* Device::find_handle(int fd) {
    const auto it =
        std::find_if(handles.rbegin(), handles.rend(), [fd](const Handle& h) { return h.fd == fd; });
    return it == handles.rend() ? nullptr : &*it;
}

void Device::forget_handle(int fd) {
    const auto it =
        std::find_if(handles.rbegin(), handles.rend(), [fd](const Handle& h) { return h.fd == fd; });
    if (it != handles.rend()) {
        // base() points one past the element a reverse iterator names, hence the step back.
        handles.erase(std::prev(it.base()));
        handle_numbers.remove(fd);
    }
}

}  // namespace sim
