// SPDX-License-Identifier: Apache-2.0
// Interactive state: one character to the frame-buffer status node.
#include "platform/log.h"
#include "platform/nodes.h"
#include "power/module.h"

void set_interactive(power_module_t* /*module*/, int on) {
    if (fb_status_fd == 0) {
        return;
    }
    const char state = on != 0 ? '1' : '0';
    if (node_write(fb_status_fd, &state, 1) < 0) {
        POWER_LOGE("Error writing to %s\n", kFbStatusNode);
    }
}
