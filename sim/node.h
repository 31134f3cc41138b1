// SPDX-License-Identifier: Apache-2.0
// A node of the simulated device as it stands: its state and what was
// written to it.
#ifndef SIM_NODE_H
#define SIM_NODE_H

#include <cstddef>
#include <string>

#include "sim/node_states.h"

namespace sim {

struct Node {
    NodeState state = NodeState::present;
    std::string last_value;  // bytes of the last accepted write
    std::size_t writes = 0;
};

}  // namespace sim

#endif
