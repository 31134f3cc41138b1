// SPDX-License-Identifier: Apache-2.0
#include "tools/powerhost/launch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/powerhost/end_signals.h"
#include "tools/powerhost/module_program.h"
#include "tools/powerhost/module_settings.h"
#include "tools/powerhost/process_tree.h"
#include "tools/powerhost/quote.h"
#include "tools/powerhost/sandbox.h"
#include "tools/powerhost/text_file.h"

namespace powerhost {
namespace {

// What the processes that start the module's process tell powerhost's, on a
// pipe whose ends close as each is done with it: at the exec, at its exit,
// or at once. powerhost's process reads it to its end before it goes on.
struct Note {
    enum Kind : std::int32_t { started, sandbox_failed, start_failed };
    std::int32_t kind = started;
    std::int32_t step = 0;   // a SandboxStep, or a StartStep
    std::int32_t error = 0;  // errno
    std::int32_t init = -1;  // started: the sandbox's first process, as powerhost's pid namespace numbers it
    std::int32_t module = -1;  // and the module's process
};

enum class StartStep : std::int32_t { descriptors, program };

void tell(int fd, const Note& note) {
    // A few bytes in one write: whole, never interleaved with another's.
    while (write(fd, &note, sizeof note) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void failed(int notes, Note::Kind kind, std::int32_t step) {
    Note note;
    note.kind = kind;
    note.step = step;
    note.error = errno;
    tell(notes, note);
    _exit(127);
}

void close_from(unsigned first) {
    if (syscall(SYS_close_range, first, ~0U, 0) != 0) {
        for (unsigned fd = first; fd < 65536; ++fd) {
            close(static_cast<int>(fd));
        }
    }
}

// What the module's process is handed, as powerhost's descriptors.
struct Handed {
    int memory = -1;
    int doorbell = -1;
    int settings = -1;
    int output = -1;  // the write ends of its standard output and error
    int error = -1;
    bool input_closed = false;
    int notes = -1;
    int lifeline = -1;  // the read end
};

// The note pipe stays until the exec closes it.
constexpr int kNoteFd = kSettingsFd + 1;

// The descriptors where the module's program takes them, and every other
// one of powerhost's closed: its standard output above all.
bool place(const Handed& h) {
    const int sources[] = {h.output, h.error, h.memory, h.doorbell, h.settings, h.notes};
    constexpr int targets[] = {1, 2, kStreamMemoryFd, kDoorbellFd, kSettingsFd, kNoteFd};
    int moved[std::size(sources)];
    // Out of the way of the numbers they go to, first.
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, kNoteFd + 1);
        if (moved[i] < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        // dup2 leaves close-on-exec off: these go on to the module's program.
        if (dup2(moved[i], targets[i]) < 0) {
            return false;
        }
    }
    if (fcntl(kNoteFd, F_SETFD, FD_CLOEXEC) != 0) {
        return false;
    }
    if (h.input_closed) {
        close(0);
    }
    close_from(kNoteFd + 1);
    return true;
}

[[noreturn]] void execute(const std::string& program, const Handed& h) {
    if (!place(h)) {
        failed(h.notes, Note::start_failed, static_cast<std::int32_t>(StartStep::descriptors));
    }
    std::string name = kModuleProgram;
    char* argv[] = {name.data(), nullptr};
    execve(program.c_str(), argv, environ);
    failed(kNoteFd, Note::start_failed, static_cast<std::int32_t>(StartStep::program));
}

// A child of powerhost's process, made by one of its children: so that
// powerhost waits for it, sees it stop and signals it as its own. As fork,
// on a copy of this stack.
pid_t clone_sibling() {
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// The sandbox's first process, and so its pid namespace's init: orphans of
// the module's processes come to it and are reaped as they end. It ends,
// and the kernel ends every process of the namespace with it, when
// powerhost's process kills it or the lifeline has no writer left.
[[noreturn]] void run_sandbox_init(const Handed& h) {
    // Out of reach of a terminal's signals, and out of the module's group:
    // a member of that group holds the module's process's number, and this
    // process could not end while that one waits to be reaped.
    lead_own_group();
    (void)dup2(h.lifeline, 0);
    close_from(1);
    (void)signal(SIGCHLD, SIG_IGN);
    for (;;) {
        char byte;
        const ssize_t n = read(0, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            _exit(0);
        }
    }
}

// The module's process, inside the namespaces.
[[noreturn]] void run_sandboxed_module(const std::string& program, const Handed& h) {
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Ended with powerhost's process, even if that went before the line above took.
    pollfd life{h.lifeline, POLLIN, 0};
    if (poll(&life, 1, 0) != 0) {
        _exit(0);
    }
    lead_own_group();
    if (const auto failure = confine()) {
        errno = failure->error;
        failed(h.notes, Note::sandbox_failed, static_cast<std::int32_t>(failure->step));
    }
    execute(program, h);
}

// The first child, which makes the sandbox and its two processes, tells
// their numbers, and is gone.
[[noreturn]] void make_sandbox(const std::string& program, const Handed& h, uid_t uid, gid_t gid) {
    if (const auto failure = enter_namespaces(uid, gid)) {
        errno = failure->error;
        failed(h.notes, Note::sandbox_failed, static_cast<std::int32_t>(failure->step));
    }
    // The first process of the new pid namespace is its init, whose signals
    // are not those of any other process: the module's comes second.
    const pid_t init = clone_sibling();
    if (init == 0) {
        run_sandbox_init(h);
    }
    const pid_t module = init > 0 ? clone_sibling() : -1;
    if (module == 0) {
        run_sandboxed_module(program, h);
    }
    if (module < 0) {
        const int error = errno;
        if (init > 0) {
            (void)kill(init, SIGKILL);
        }
        errno = error;
        failed(h.notes, Note::sandbox_failed, static_cast<std::int32_t>(SandboxStep::namespaces));
    }
    Note note;
    note.init = init;
    note.module = module;
    tell(h.notes, note);
    _exit(0);
}

// The module's process without a sandbox: powerhost's fork.
[[noreturn]] void run_plain_module(const std::string& program, const Handed& h, pid_t powerhost) {
    lead_own_group();
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != powerhost) {
        _exit(0);  // gone before the line above took
    }
    execute(program, h);
}

std::vector<Note> read_notes(int fd) {
    std::vector<Note> notes;
    std::string bytes;
    char chunk[512];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    for (std::size_t at = 0; at + sizeof(Note) <= bytes.size(); at += sizeof(Note)) {
        Note& note = notes.emplace_back();
        std::memcpy(&note, bytes.data() + at, sizeof note);
    }
    return notes;
}

void reap(pid_t pid) {
    while (pid > 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string sandbox_failure_text(const Note& note) {
    return "the machine refused " + std::string(sandbox_step_text(static_cast<SandboxStep>(note.step))) +
           ": " + std::strerror(note.error);
}

std::string start_failure_text(const Note& note, const std::string& program) {
    const std::string what = static_cast<StartStep>(note.step) == StartStep::program
                                 ? "cannot execute " + shown(program)
                                 : std::string("cannot hand it its descriptors");
    return "cannot start the module's process: " + what + ": " + std::strerror(note.error);
}

struct Attempt {
    pid_t module = -1;
    std::string sandbox_failure;  // the machine refused the sandbox: why
    std::string error;            // it could not be started at all: why
};

struct Start {
    const std::string& program;
    const Options& options;
    const Script& script;
    ReportStream& stream;
    bool input_closed;
    int output;  // the write ends
    int error;
    int lifeline;  // the read end
};

Attempt start(const Start& s, bool sandboxed) {
    Attempt attempt;
    int notes[2] = {-1, -1};
    int settings[2] = {-1, -1};
    if (pipe2(notes, O_CLOEXEC) != 0 || pipe2(settings, O_CLOEXEC) != 0) {
        attempt.error = std::string("cannot make a pipe for the module's process: ") + std::strerror(errno);
        for (const int fd : {notes[0], notes[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return attempt;
    }
    const Handed handed{s.stream.memory_fd(),
                        s.stream.writer_end(),
                        settings[0],
                        s.output,
                        s.error,
                        s.input_closed,
                        notes[1],
                        s.lifeline};
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t powerhost = getpid();
    std::cout.flush();
    const sigset_t mask = block_end_signals();
    const pid_t child = fork();
    if (child == 0) {
        close(notes[0]);
        close(settings[1]);
        if (sandboxed) {
            make_sandbox(s.program, handed, uid, gid);
        }
        run_plain_module(s.program, handed, powerhost);
    }
    const int fork_error = errno;
    close(notes[1]);
    close(settings[0]);
    if (child > 0 && !sandboxed) {
        put_in_own_group(child);
    }
    // Written while the module's program reads them, however long the script:
    // a program that ends before it has read them is told by its notes.
    if (child > 0) {
        (void)send_settings(settings[1], s.options, s.script);
    }
    close(settings[1]);
    const std::vector<Note> told = child > 0 ? read_notes(notes[0]) : std::vector<Note>{};
    close(notes[0]);
    pid_t init = -1;
    attempt.module = sandboxed ? -1 : child;
    const Note* failure = nullptr;
    for (const Note& note : told) {
        if (note.kind == Note::started) {
            init = note.init;
            attempt.module = note.module;
        } else if (failure == nullptr) {
            failure = &note;
        }
    }
    if (sandboxed) {
        reap(child);
    }
    if (child < 0) {
        attempt.error = std::string("cannot start the module's process: ") + std::strerror(fork_error);
    } else if (failure != nullptr) {
        // Nothing of this attempt is left: the namespace ends with its init,
        // which cannot finish while the module's process waits to be reaped.
        for (const pid_t pid : {attempt.module, init}) {
            if (pid > 0) {
                (void)kill(pid, SIGKILL);
            }
        }
        reap(attempt.module);
        reap(init);
        attempt.module = -1;
        if (failure->kind == Note::sandbox_failed) {
            attempt.sandbox_failure = sandbox_failure_text(*failure);
        } else {
            attempt.error = start_failure_text(*failure, s.program);
        }
    } else if (attempt.module > 0) {
        kill_on_end_signal(attempt.module);
    }
    restore_signal_mask(mask);
    return attempt;
}

}  // namespace

// Found from powerhost's own path, so that a tree moved elsewhere still works.
std::string module_program(std::string& error) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        error = std::string("cannot find the module's program: /proc/self/exe: ") + std::strerror(errno);
        return {};
    }
    std::string folder(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + kModuleProgram, folder + POWERHOST_MODULE_PROGRAM_FOLDER "/" + kModuleProgram}) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    error = "cannot find the module's program: no " + std::string(kModuleProgram) + " in " + shown(folder) +
            " or " + shown(folder + POWERHOST_MODULE_PROGRAM_FOLDER);
    return {};
}

// The program itself tells, run as a run runs it: the dynamic loader that
// maps a run's libraries maps these, and no list made here could follow it.
std::string module_program_maps(std::string& error) {
    const std::string program = module_program(error);
    if (program.empty()) {
        return {};
    }
    const std::string cannot = "cannot list the files the module's process maps: " + shown(program);
    int out[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = cannot + ": " + std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    (void)posix_spawn_file_actions_init(&actions);
    (void)posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string name = kModuleProgram;
    std::string maps_argument = kMapsArgument;
    char* argv[] = {name.data(), maps_argument.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    (void)posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    const TextFile maps = spawned == 0 ? read_text(out[0]) : TextFile{};
    close(out[0]);
    int status = 0;
    while (spawned == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (spawned != 0) {
        error = cannot + ": " + std::strerror(spawned);
    } else if (!maps.error.empty()) {
        error = cannot + ": its list: " + maps.error;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || maps.text.empty()) {
        error = cannot + ": it ended without a list";
    }
    return error.empty() ? maps.text : std::string();
}

Launch launch(const Options& options, const Script& script, ReportStream& stream, bool input_closed) {
    Launch launched;
    const std::string program = module_program(launched.error);
    if (program.empty()) {
        return launched;
    }
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    int lifeline[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0 || pipe2(lifeline, O_CLOEXEC) != 0) {
        launched.error = std::string("cannot make a pipe for the module's process: ") + std::strerror(errno);
        return launched;
    }
    if (const char* why = catch_end_signals(); why != nullptr) {
        launched.error = why;
        return launched;
    }
    // What the module starts comes back to powerhost when its parent is gone.
    if (!become_subreaper()) {
        launched.error = std::string("cannot adopt the module's processes: ") + std::strerror(errno);
        return launched;
    }
    const Start s{program, options, script, stream, input_closed, output[1], error[1], lifeline[0]};
    Attempt attempt;
    std::string sandbox_off = options.sandbox == SandboxUse::never ? "--sandbox=never" : "";
    if (options.sandbox != SandboxUse::never) {
        attempt = start(s, true);
        if (!attempt.sandbox_failure.empty()) {
            if (options.sandbox == SandboxUse::always) {
                attempt.error =
                    "cannot sandbox the module's process (--sandbox=always): " + attempt.sandbox_failure;
            } else {
                sandbox_off = attempt.sandbox_failure;
            }
        }
    }
    if (!sandbox_off.empty() && attempt.error.empty()) {
        attempt = start(s, false);
    }
    if (attempt.module <= 0 && attempt.error.empty()) {
        attempt.error = "cannot start the module's process: the process that makes it ended without a word";
    }
    close(output[1]);
    close(error[1]);
    close(lifeline[0]);
    launched.child = attempt.module;
    launched.error = attempt.error;
    launched.sandbox_off = sandbox_off;
    launched.output_pipe = output[0];
    launched.error_pipe = error[0];
    launched.lifeline = lifeline[1];
    return launched;
}

}  // namespace powerhost
