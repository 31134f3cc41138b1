// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Whether this build carries AddressSanitizer, and so LeakSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define POWERHOST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POWERHOST_LEAK_CHECKED 1
#endif
#endif

namespace powerhost {
namespace {

bool write_file(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(size)) == size;
    const int error = errno;
    close(fd);
    errno = error;
    return written;
}

// "ID ID 1": the one id, itself inside and out. Unprivileged, a process
// may map its own ids and nothing else, and its groups only once it has
// given up setgroups.
bool map_ids(uid_t uid, gid_t gid) {
    char uid_map[64];
    char gid_map[64];
    (void)std::snprintf(uid_map, sizeof uid_map, "%u %u 1\n", uid, uid);
    (void)std::snprintf(gid_map, sizeof gid_map, "%u %u 1\n", gid, gid);
    return write_file("/proc/self/setgroups", "deny") && write_file("/proc/self/uid_map", uid_map) &&
           write_file("/proc/self/gid_map", gid_map);
}

bool drop_capabilities() {
    // The bounding set first, while it may still be changed: then an exec
    // (as root inside, say) cannot hand any back.
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            return false;
        }
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

// The calls refused with EPERM: those that reach a process, the terminal or
// the user's keys outside the sandbox, which the namespaces leave open.
// - ptrace, process_vm_readv, process_vm_writev: another process's memory
//   and its control. Not ptrace in a sanitizer's build: LeakSanitizer stops
//   the process's own threads with it at exit, and the pid namespace holds
//   no process of powerhost's to reach.
// - ioctl TIOCSTI and TIOCLINUX: input pushed into the terminal standard
//   input may be, to run after powerhost ends. The request is compared in
//   its low 32 bits, as the kernel reads it.
// - add_key, request_key, keyctl: the user's keyrings, which no namespace holds.
int add_rules(scmp_filter_ctx filter) {
    const std::uint32_t refused = SCMP_ACT_ERRNO(EPERM);
    int failed = 0;
    const auto refuse = [&](int call) {
        failed = failed != 0 ? failed : seccomp_rule_add(filter, refused, call, 0);
    };
#if !defined(POWERHOST_LEAK_CHECKED)
    refuse(SCMP_SYS(ptrace));
#endif
    refuse(SCMP_SYS(process_vm_readv));
    refuse(SCMP_SYS(process_vm_writev));
    refuse(SCMP_SYS(add_key));
    refuse(SCMP_SYS(request_key));
    refuse(SCMP_SYS(keyctl));
    for (const scmp_datum_t request : {scmp_datum_t{TIOCSTI}, scmp_datum_t{TIOCLINUX}}) {
        // The request, argument 1, in its low 32 bits (SCMP_A1 is a C compound literal).
        const scmp_arg_cmp is_request{1, SCMP_CMP_MASKED_EQ, 0xffffffffU, request};
        if (failed == 0) {
            failed = seccomp_rule_add_array(filter, refused, SCMP_SYS(ioctl), 1, &is_request);
        }
    }
    return failed;
}

// libseccomp's calls give a negative errno.
bool load_filter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        errno = ENOMEM;
        return false;
    }
    // No new privileges is confine()'s to set, not the filter's.
    int result = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0);
    if (result == 0) {
        result = add_rules(filter);
    }
    if (result == 0) {
        result = seccomp_load(filter);
    }
    seccomp_release(filter);
    errno = -result;
    return result == 0;
}

}  // namespace

std::string_view sandbox_step_text(SandboxStep step) {
    switch (step) {
        case SandboxStep::namespaces: return "user, pid and mount namespaces";
        case SandboxStep::id_maps: return "its user and group ids in them";
        case SandboxStep::proc: return "/proc of its own";
        case SandboxStep::capabilities: return "dropping its capabilities";
        case SandboxStep::no_new_privileges: return "no new privileges";
        case SandboxStep::filter: return "a system call filter";
    }
    return "a sandbox";
}

std::optional<SandboxFailure> enter_namespaces(uid_t uid, gid_t gid) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) {
        return SandboxFailure{SandboxStep::namespaces, errno};
    }
    // The maps are files of /proc/self, which are root's while the process is
    // not dumpable (as powerhost's is not): its user's for the time it writes them.
    (void)prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const bool mapped = map_ids(uid, gid);
    const int error = errno;
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!mapped) {
        return SandboxFailure{SandboxStep::id_maps, error};
    }
    return std::nullopt;
}

std::optional<SandboxFailure> confine() {
    // A mount namespace made with a user namespace takes no mount back out
    // to the parent's: this /proc is seen here alone.
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        return SandboxFailure{SandboxStep::proc, errno};
    }
    if (!drop_capabilities()) {
        return SandboxFailure{SandboxStep::capabilities, errno};
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return SandboxFailure{SandboxStep::no_new_privileges, errno};
    }
    if (!load_filter()) {
        return SandboxFailure{SandboxStep::filter, errno};
    }
    return std::nullopt;
}

}  // namespace powerhost
