// SPDX-License-Identifier: Apache-2.0
// The states a node can be in, as C++ constants and the words they are
// written as: sim/device_table.h's rows.
#ifndef SIM_NODE_STATES_H
#define SIM_NODE_STATES_H

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "sim/device_table.h"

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

}  // namespace sim

#endif
