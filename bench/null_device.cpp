#include "bench/null_device.h"

#include <initializer_list>

#include "platform/nodes.h"
#include "sim/sysfs_sandbox.h"

namespace bench {
namespace {

std::string add_null_nodes(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        if (std::string why = sim::create_file(path); !why.empty()) {
            return why;
        }
        if (std::string why = sim::bind_dev_null(path); !why.empty()) {
            return why;
        }
    }
    return {};
}

}  // namespace

std::string enter_null_device() {
    if (std::string why = sim::enter_sysfs_sandbox(); !why.empty()) {
        return why;
    }
    return add_null_nodes(
        {kFbStatusNode, kLaunchEventNode, kMediaModeNode, kBigPerfLevelNode, kLittlePerfLevelNode});
}

std::string add_boost_nodes() { return add_null_nodes({kTouchBoostNode, kLongTouchBoostNode}); }

}  // namespace bench
