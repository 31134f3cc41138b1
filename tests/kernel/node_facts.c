// Checks, on the real kernel with the simulated device module loaded, the
// attribute-file behaviours the user-space device models. One line per
// call: what was called and what came back, errno by name. The host
// compares the lines with node_facts.expected.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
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
    return 0;
}
