// SPDX-License-Identifier: Apache-2.0
// Checks, on the real kernel with the kernel device loaded, the
// attribute-file behaviours the user-space device models. One line per
// call: what was called and what came back, errno by name. The host
// compares the lines with node_facts.expected.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static const char control[] = "/sys/kernel/debug/powersim/control";
static const char node[] = "/sys/power/loadsteer/touch_boost";

static const char *errno_name(int e) {
    switch (e) {
        case ENOENT: return "ENOENT";
        case EACCES: return "EACCES";
        case EINVAL: return "EINVAL";
        case EBUSY: return "EBUSY";
        case ENODEV: return "ENODEV";
        case EBADF: return "EBADF";
        default: return "E?";
    }
}

static void show(const char *what, long result) {
    if (result < 0) {
        printf("%s -> -1 %s\n", what, errno_name(errno));
    } else {
        printf("%s -> %ld\n", what, result);
    }
}

static void set_state(const char *state) {
    char line[128];
    int fd = open(control, O_WRONLY | O_CLOEXEC);
    int n = snprintf(line, sizeof line, "%s %s\n", node, state);
    if (fd < 0) {
        printf("control: cannot open it to set %s\n", state);
    } else {
        if (write(fd, line, (size_t)n) != n) {
            printf("control: cannot set %s\n", state);
        }
        close(fd);
    }
    printf("# state %s\n", state);
}

// Who owns the node and its mode, as the driver made them.
static void show_owner(void) {
    struct stat st;
    if (stat(node, &st) != 0) {
        show("stat", -1);
    } else {
        printf("stat -> owner %u:%u mode %04o\n", (unsigned)st.st_uid, (unsigned)st.st_gid,
               (unsigned)(st.st_mode & 07777));
    }
}

// One write of TEXT to the control file, its result as any other call's.
static void control_line(const char *text) {
    char what[160];
    int fd = open(control, O_WRONLY | O_CLOEXEC);
    long result = fd < 0 ? -1 : (long)write(fd, text, strlen(text));
    (void)snprintf(what, sizeof what, "control \"%s\"", text);
    show(what, result);
    if (fd >= 0) {
        close(fd);
    }
}

static int open_node(const char *what) {
    int fd = open(node, O_WRONLY | O_CLOEXEC);
    show(what, fd < 0 ? -1 : 0);
    return fd;
}

static void write_node(int fd, const char *what, const char *bytes, size_t count) {
    show(what, (long)write(fd, bytes, count));
}

int main(void) {
    set_state("present");
    show_owner();
    int kept = open_node("open O_WRONLY");
    write_node(kept, "write \"1\\n\" 2", "1\n", 2);
    write_node(kept, "write \"22\\n\" 3 (same handle: the store gets it from byte 0)", "22\n", 3);
    show("lseek SEEK_CUR (the position moves, the store never sees it)", (long)lseek(kept, 0, SEEK_CUR));
    write_node(kept, "write \"\" 0 (never reaches the store)", "", 0);

    set_state("refusing");
    write_node(kept, "write \"3\" 1", "3", 1);
    set_state("busy");
    write_node(kept, "write \"4\" 1", "4", 1);
    set_state("short");
    write_node(kept, "write \"55\" 2", "55", 2);
    write_node(kept, "write \"6\" 1", "6", 1);

    set_state("read-only");
    show_owner();
    int refused = open_node("open O_WRONLY (as root)");
    show("access F_OK", access(node, F_OK));
    int reader = open(node, O_RDONLY | O_CLOEXEC);
    show("open O_RDONLY", reader < 0 ? -1 : 0);
    if (reader >= 0) {
        close(reader);
    }
    write_node(kept, "write \"7\" 1 (handle opened before)", "7", 1);
    if (refused >= 0) {
        close(refused);
    }

    set_state("missing");
    int absent = open_node("open O_WRONLY");
    if (absent >= 0) {
        close(absent);
    }
    show("access F_OK", access(node, F_OK));
    write_node(kept, "write \"8\" 1 (handle opened before)", "8", 1);

    set_state("present");
    write_node(kept, "write \"9\" 1 (handle opened before removal)", "9", 1);
    show("close (that handle)", close(kept));
    int fresh = open_node("open O_WRONLY (new handle)");
    write_node(fresh, "write \"10\" 2", "10", 2);
    close(fresh);

    // The control file refuses what it does not know, and a state that only
    // the simulation has; the node keeps its state.
    char line[128];
    (void)snprintf(line, sizeof line, "%s zero-handle", node);
    control_line(line);
    (void)snprintf(line, sizeof line, "%s no-such-state", node);
    control_line(line);
    control_line("/sys/power/no_such_node present");
    control_line("no-such-command");
    fresh = open_node("open O_WRONLY (its state kept)");
    write_node(fresh, "write \"11\" 2", "11", 2);
    close(fresh);
    return 0;
}
