// SPDX-License-Identifier: Apache-2.0
// The simulated device's profile: which nodes exist and how each behaves.
// A node is one of the device table's (sim/device_table.h), named by its path
// under /sys/power or by its short name; a state is one of the table's
// words. A profile file holds one "NODE STATE" a line, with # comments and
// blank lines.
#ifndef TOOLS_POWERHOST_PROFILE_H
#define TOOLS_POWERHOST_PROFILE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/node_states.h"

namespace powerhost {

struct NodeSetting {
    std::string_view path;  // a node of the device: static, never freed
    sim::NodeState state = sim::NodeState::present;
    bool operator==(const NodeSetting&) const = default;
};

// The path a short name or a node's path stands for; nothing for any other
// name, also none for a path under /sys/power that the module never uses.
std::optional<std::string_view> node_path(std::string_view name);
// Why node_path refused the name, naming the closest node where one is near.
std::string unknown_node(std::string_view name);
std::optional<sim::NodeState> node_state(std::string_view name);
std::string_view state_name(sim::NodeState state);
// Every state word, for messages: "present, missing, ... or failing".
std::string state_words();
// Every short name, in the table's order.
std::vector<std::string_view> short_names();

// The two settings of a device whose touch boost sits on the hotplug path.
std::vector<NodeSetting> hotplug_settings();

struct ParsedSetting {
    std::optional<NodeSetting> setting;  // nothing for blank and comment lines
    std::string error;
};

ParsedSetting parse_profile_line(std::string_view line);

// Appends a profile file's settings, in order; the error names the file and
// its line.
std::string read_profile_file(const std::string& path, std::vector<NodeSetting>& profile);

}  // namespace powerhost

#endif
