// SPDX-License-Identifier: Apache-2.0
// Runs a command as another user, as the power service's process runs: its
// uid and gid, here with no supplementary groups, so that only the uid and
// gid decide what it may open. Leaving root drops every capability, and the
// helper checks that root cannot be taken back. The guest's busybox has no
// applet that does this without a password file.
//
//   run_as UID GID COMMAND [ARGUMENT...]
//
// Exit 127 when the drop or the exec fails, with why on standard error.
#include <errno.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int fail(const char *what) {
    (void)fprintf(stderr, "run_as: %s: %s\n", what, strerror(errno));
    return 127;
}

static int parse_id(const char *text, unsigned long *id) {
    char *end;
    errno = 0;
    *id = strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *id <= 65535;
}

int main(int argc, char **argv) {
    unsigned long uid, gid;
    if (argc < 4 || !parse_id(argv[1], &uid) || !parse_id(argv[2], &gid)) {
        (void)fprintf(stderr, "usage: run_as UID GID COMMAND [ARGUMENT...]\n");
        return 127;
    }
    // Groups and gid first: once the uid is dropped, they cannot change.
    if (setgroups(0, NULL) != 0) {
        return fail("setgroups");
    }
    // As root these set the real, effective and saved ids alike.
    if (setgid((gid_t)gid) != 0) {
        return fail("setgid");
    }
    if (setuid((uid_t)uid) != 0) {
        return fail("setuid");
    }
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid ||
        getgroups(0, NULL) != 0) {
        errno = EPERM;
        return fail("the ids did not change");
    }
    if (uid != 0 && setuid(0) == 0) {
        errno = EPERM;
        return fail("root could be taken back");
    }
    execv(argv[3], argv + 3);
    return fail(argv[3]);
}
