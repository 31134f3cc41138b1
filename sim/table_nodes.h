// SPDX-License-Identifier: Apache-2.0
// The device's nodes and its hotplug variant, as C++ constants: the rows of
// sim/device_table.h.
#ifndef SIM_TABLE_NODES_H
#define SIM_TABLE_NODES_H

#include <algorithm>
#include <iterator>
#include <string_view>

#include "sim/device_table.h"
#include "sim/node_states.h"

namespace sim {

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

// Whether the default device has the node: all but those whose initial
// state is missing.
constexpr bool on_default_device(const TableNode& node) { return node.initial != NodeState::missing; }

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

}  // namespace sim

#endif
