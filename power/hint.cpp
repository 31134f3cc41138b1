// SPDX-License-Identifier: Apache-2.0
// Power hints and the touch boost they trigger.
#include <stddef.h>

#include "platform/log.h"
#include "platform/nodes.h"
#include "power/module.h"

namespace {

// The kernel takes the whole buffer, not just the text.
constexpr size_t kBoostBufferSize = 30;

size_t decimal_length(uint32_t value) {
    size_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

}  // namespace

void touch_boost(uint32_t value) {
    // Zero-filled so that no stack bytes ever reach the kernel.
    char buffer[kBoostBufferSize] = {};
    const size_t length = decimal_length(value);
    buffer[length] = '\n';
    for (size_t i = length; i-- > 0; value /= 10) {
        buffer[i] = static_cast<char>('0' + value % 10);
    }

    if (touch_boost_fd > 0) {
        const ssize_t result = node_write(touch_boost_fd, buffer, sizeof buffer);
        if (result < 0) {
            POWER_LOGE("Error writing to %s error:%d\n", touch_boost_path, static_cast<int>(result));
        }
    }

    if (long_touch_boost_fd > 0) {
        const ssize_t result = node_write(long_touch_boost_fd, buffer, sizeof buffer);
        if (result < 0) {
            POWER_LOGE("Error writing to %s error:%d\n", kLongTouchBoostNode, static_cast<int>(result));
        }
    } else {
        POWER_LOGE("long long_duration_touch_boost fd %d", long_touch_boost_fd);
    }
}

void power_hint(power_module_t* /*module*/, power_hint_t hint, void* /*data*/) {
    if (hint == POWER_HINT_INTERACTION) {
        touch_boost(1);
    }
}
