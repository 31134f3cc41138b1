// SPDX-License-Identifier: Apache-2.0
#include "bench/null_device.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "platform/nodes.h"
#include "power/init_settings.h"
#include "sim/sysfs_sandbox.h"

namespace bench {
namespace {

// The file is created first because a bind mount needs an existing target to cover.
std::string add_null_node(const char* path) {
    if (std::string why = sim::create_file(path); !why.empty()) {
        return why;
    }
    return sim::bind_dev_null(path);
}

// Stops at the first node that fails and returns its reason; nodes added before it stay.
std::string add_null_nodes(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        if (std::string why = add_null_node(path); !why.empty()) {
            return why;
        }
    }
    return {};
}

}  // namespace

std::string enter_null_device() {
    // The sandbox has to come first, or the nodes below would be created outside the private
    // /sys/power.
    if (std::string why = sim::enter_sysfs_sandbox(); !why.empty()) {
        return why;
    }
    if (std::string why = add_null_node(kFbStatusNode); !why.empty()) {
        return why;
    }
    // Each start-up setting's node once, so that the device follows the table.
    for (const InitSetting* s = std::begin(init_settings); s != std::end(init_settings); ++s) {
        // Compares the text of the paths, and only with entries before s. For paths A, B, A the
        // third entry finds the first and is skipped; the first entry searches an empty range and
        // so is always added.
        const auto same_node = [s](const InitSetting& e) { return std::string_view(e.path) == s->path; };
        if (std::any_of(std::begin(init_settings), s, same_node)) {
            continue;
        }
        if (std::string why = add_null_node(s->path); !why.empty()) {
            return why;
        }
    }
    return {};
}

// Needs the sandbox from enter_null_device. Being a separate step, it lets a caller start one
// module while these nodes are still missing.
std::string add_boost_nodes() { return add_null_nodes({kTouchBoostNode, kLongTouchBoostNode}); }

}  // namespace bench
