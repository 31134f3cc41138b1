// SPDX-License-Identifier: Apache-2.0 OR GPL-2.0-only
/*
 * The simulated device's tables: the states a node can be in, the device's
 * nodes under /sys/power, and its hotplug variant. Only macros, so that the
 * kernel module (sim/kernel/powersim.c) reads them in C as the simulated
 * device and powerhost read them in C++. Each row is one fact: change it here
 * and both devices, powerhost and its help follow.
 */
#ifndef SIM_DEVICE_TABLE_H
#define SIM_DEVICE_TABLE_H

/*
 * X(NAME, WORD): the states of a sysfs attribute, as a real kernel has them.
 * NAME names the state in code, WORD in profiles, device lines, the kernel's
 * control file and messages. A state applies at once, also to handles already
 * open on the node.
 */
#define POWERSIM_STATES(X)                                                                        \
    X(present, "present")         /* opens, its store takes every write */                        \
    X(missing, "missing")         /* open and access fail with ENOENT; open handles get ENODEV */ \
    X(refusing, "refusing")       /* opens, its store refuses every write with EINVAL */          \
    X(busy, "busy")               /* opens, its store refuses every write with EBUSY */           \
    X(short_write, "short")       /* opens, its store takes one byte fewer (so 0 of 1) */         \
    X(read_only, "read-only")     /* exists, but open for writing fails with EACCES */            \
    X(zero_handle, "zero-handle") /* open returns handle 0 (no kernel does: simulation only) */

/* X(NAME, WORD, STATE): older words still taken as input, never printed. */
#define POWERSIM_STATE_ALIASES(X) X(failing, "failing", refusing)

/*
 * X(NAME, PATH, INITIAL): every node of the device, with its short name and
 * its state on the default device. A node that is missing there is absent
 * until set.
 */
#define POWERSIM_NODES(X)                                                          \
    X(fb_status, "/sys/power/wait_for_fb_status", present)                         \
    X(touch_boost, "/sys/power/loadsteer/touch_boost", present)                    \
    X(hotplug_touch_boost, "/sys/power/loadsteer/hotplug/touch_boost", missing)    \
    X(long_touch_boost, "/sys/power/loadsteer/long_duration_touch_boost", present) \
    X(launch_event, "/sys/power/loadsteer/launch_event", present)                  \
    X(media_mode, "/sys/power/loadsteer/apps/media_mode", present)                 \
    X(big_perf, "/sys/power/loadsteer/cluster/big/user_perf_lvl", present)         \
    X(little_perf, "/sys/power/loadsteer/cluster/little/user_perf_lvl", present)

/* X(NODE, STATE): a device whose touch boost sits on the hotplug path. */
#define POWERSIM_HOTPLUG_VARIANT(X) X(touch_boost, missing) X(hotplug_touch_boost, present)

/* The folder every node lies under. */
#define POWERSIM_ROOT "/sys/power"

#endif
