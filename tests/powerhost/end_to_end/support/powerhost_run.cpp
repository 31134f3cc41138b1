// SPDX-License-Identifier: Apache-2.0
#include "tests/powerhost/end_to_end/support/powerhost_run.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/device_paths.h"

namespace powerhost_test {
namespace {

// Made on first use, removed when the test program ends.
struct ScratchDir {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
    // string. Without this folder no run has anywhere to put its files, hence the abort.
    std::string path = [] {
        std::string pattern = "/tmp/powerhost_end_to_end_tests.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    // With an error_code remove_all reports failure there instead of throwing, and a throw from a
    // destructor at program exit would end the process with std::terminate.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The first caller makes the folder and later ones get the same path. The static object's
// destructor runs at normal exit, which is what removes it.
const std::string& scratch_dir() {
    static const ScratchDir dir;
    return dir.path;
}

}  // namespace

// Reads through the stream to its end rather than asking for a size first, since files under /proc
// report a size of 0. A file that can't be opened gives an empty string, and the /proc readers
// below take that to mean the process is gone.
std::string file_contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string module_path() { return POWER_MODULE_PATH; }
std::string demo_script_path() { return POWERHOST_DEMO_SCRIPT; }
std::string source_dir() { return POWERHOST_SOURCE_DIR; }

// For example "hostile" gives powerhost_fixture_hostile.so in the fixture folder.
std::string fixture_path(std::string_view variant) {
    return std::string(POWERHOST_FIXTURE_DIR) + "/powerhost_fixture_" + std::string(variant) + ".so";
}

// A file of the same name is overwritten. The stream is a temporary that closes at the end of its
// statement, so the bytes are in the file before the path is handed back. The length is passed
// along, so the bytes may hold nulls.
std::string scratch_file(std::string_view name, std::string_view bytes) {
    std::string path = scratch_dir() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Gives an empty folder each time: what an earlier call of the same name left in it goes first.
// Both filesystem calls throw on failure.
std::string scratch_folder(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(scratch_dir()) / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

HostRun run_powerhost(const std::vector<std::string>& args, const std::string& input) {
    RunSetup setup;
    setup.args = args;
    setup.input = input;
    return run_powerhost(setup);
}

// The order on the command line is --simulate, the options, the module, then one -e for each
// event: events "a" and "b" give "--simulate MODULE -e a -e b".
HostRun run_hostile(const std::vector<std::string>& events, const std::vector<std::string>& options,
                    bool unprivileged) {
    RunSetup setup;
    setup.args = {"--simulate"};
    setup.args.insert(setup.args.end(), options.begin(), options.end());
    setup.args.push_back(fixture_path("hostile"));
    for (const std::string& event : events) {
        setup.args.push_back("-e");
        setup.args.push_back(event);
    }
    setup.unprivileged = unprivileged;
    return run_powerhost(setup);
}

// Time left for poll, which takes an int and waits forever on a negative one, so a deadline
// already past gives 0. Rounded up: 0.4 ms left becomes 1, where 0 would make the waiting loops
// spin until the deadline.
int ms_until(std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

namespace {

using Clock = std::chrono::steady_clock;

// Standard input or output as the setup asks, on fd: false when that failed.
bool place(int fd, const std::string& file, int flags, bool closed, const char* other) {
    if (closed) {
        // EBADF means the descriptor was closed already, which is the state asked for.
        return close(fd) == 0 || errno == EBADF;
    }
    const int opened =
        other != nullptr ? open(other, flags | O_CLOEXEC) : open(file.c_str(), flags | O_CLOEXEC, 0600);
    // The copy that dup2 makes is not close-on-exec, while the descriptor it came from is. So one
    // that open puts on a number closed just before, such as 2, is gone again by the time
    // powerhost runs.
    return opened >= 0 && dup2(opened, fd) == fd;
}

// Standard output as the setup asks: false when that failed.
bool place_output(const std::string& out_path, Output out, int pipe_end) {
    if (out == Output::pipe) {
        return dup2(pipe_end, 1) == 1;
    }
    if (out == Output::broken_pipe) {
        int ends[2];
        // With the only reading end closed, the first write to standard output raises SIGPIPE, or
        // fails with EPIPE where that signal is ignored.
        return pipe2(ends, O_CLOEXEC) == 0 && close(ends[0]) == 0 && dup2(ends[1], 1) == 1;
    }
    // Null for the remaining kinds: place then closes the descriptor or opens the scratch file.
    const char* device = out == Output::full_device   ? "/dev/full"
                         : out == Output::null_device ? "/dev/null"
                                                      : nullptr;
    return place(1, out_path, O_WRONLY | O_CREAT | O_TRUNC, out == Output::closed, device);
}

// This program's environment, with TMPDIR and the other entries as the setup asks.
std::vector<std::string> environment_of(const RunSetup& setup) {
    std::vector<std::string> replacing = setup.environment;
    if (!setup.temporary_folder.empty()) {
        replacing.push_back("TMPDIR=" + setup.temporary_folder);
    }
    const auto replaced = [&replacing](std::string_view entry) {
        return std::any_of(replacing.begin(), replacing.end(), [entry](const std::string& by) {
            // The name is kept with its "=", so that replacing "PATH=x" leaves "PATHS=y" alone.
            // Each entry in the setup needs its "=": without one the name is empty and matches
            // every inherited entry.
            const std::string_view name = std::string_view(by).substr(0, by.find('=') + 1);
            return entry.rfind(name, 0) == 0;
        });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    // Replacements are added after the inherited entries they displaced. They are not compared
    // with each other, so a name given twice in the setup is there twice.
    environment.insert(environment.end(), replacing.begin(), replacing.end());
    return environment;
}

// "ID ID 1" into a map file of this process's.
bool write_map(const char* file, unsigned id) {
    // The kernel lets an unprivileged process write gid_map only after setgroups has been denied,
    // so that file gets a word in place of a map. The comparison is of the text, not of the
    // pointers.
    const std::string text = file == std::string_view("setgroups")
                                 ? "deny"
                                 : std::to_string(id) + " " + std::to_string(id) + " 1\n";
    const int fd = open((std::string("/proc/self/") + file).c_str(), O_WRONLY | O_CLOEXEC);
    // One write for the whole text: the kernel takes a map in a single write and refuses a second.
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

// In the child that becomes powerhost: a user namespace of its own, its ids
// as they were, in which no further one may be made. Where the machine
// refuses the first one, it refuses powerhost's too: nothing more to do.
bool refuse_user_namespaces() {
    // Read before unshare: in the new namespace, until the maps are written, both calls would give
    // the overflow id instead.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER) != 0) {
        return true;
    }
    // The order matters: "deny" has to be in setgroups before gid_map is written.
    if (!write_map("setgroups", 0) || !write_map("uid_map", uid) || !write_map("gid_map", gid)) {
        return false;
    }
    // This limit is kept per user namespace, so the 0 binds the new namespace and those below it,
    // not the rest of the machine. Writing it takes the capabilities that the creator of a
    // namespace holds inside it.
    const int limit = open("/proc/sys/user/max_user_namespaces", O_WRONLY | O_CLOEXEC);
    const bool set = limit >= 0 && write(limit, "0", 1) == 1;
    if (limit >= 0) {
        close(limit);
    }
    return set;
}

bool become_unprivileged() {
    const gid_t nobody = 65534;
    // Without root there is nothing to give up. With it, the user id goes last, since changing the
    // groups needs the rights that go with it. Real, effective and saved ids are all set, so that
    // none is left to switch back to.
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
                              setresuid(nobody, nobody, nobody) == 0);
}

// Called by number, without need of a C library wrapper. The descriptor turns readable when the
// process ends. It is -1 where the kernel lacks the call or the process is gone, and the callers
// then fall back on short sleeps.
int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Until fd is readable or the time is up; where the descriptor could not be
// had, a short sleep in its place, and the caller looks again.
void wait_readable(int fd, int timeout_ms) {
    // poll passes over an entry with a negative descriptor, so the same call is then a plain sleep
    // of 10 ms at most.
    pollfd watched{fd, POLLIN, 0};
    (void)poll(&watched, 1, fd >= 0 ? timeout_ms : std::min(timeout_ms, 10));
}

// Looks without waiting. A negative descriptor counts as not readable.
bool readable_now(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return fd >= 0 && poll(&watched, 1, 0) == 1;
}

}  // namespace

// Prepares the files, arguments and environment, then forks. The child puts its descriptors,
// limits and ids in place and becomes the program; the parent keeps its pid, a pidfd and, where
// asked for, the reading end of the output pipe. The constructor doesn't wait for the program to
// start.
LiveRun::LiveRun(const RunSetup& setup) {
    static int serial = 0;
    // A number for each run, so that runs alive at the same time don't write into each other's
    // files.
    const std::string name = "run" + std::to_string(++serial);
    const std::string in_path = scratch_file(name + ".in", setup.input);
    // Made even when powerhost's output goes elsewhere.
    out_path_ = scratch_file(name + ".out", "");
    err_path_ = scratch_file(name + ".err", "");

    std::vector<char*> argv;
    std::string program = setup.program.empty() ? POWERHOST_PATH : setup.program;
    argv.push_back(program.data());
    // execve wants pointers to writable characters, so the arguments are copied. The vector must
    // not grow after this, as argv points into its strings.
    std::vector<std::string> copies = setup.args;
    std::transform(copies.begin(), copies.end(), std::back_inserter(argv),
                   [](std::string& arg) { return arg.data(); });
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_of(setup);
    std::vector<char*> envp;
    std::transform(environment.begin(), environment.end(), std::back_inserter(envp),
                   [](std::string& entry) { return entry.data(); });
    envp.push_back(nullptr);

    int ends[2] = {-1, -1};
    if (setup.out == Output::pipe && pipe2(ends, O_CLOEXEC) != 0) {
        std::abort();
    }
    // A failed fork leaves -1 here, which the other methods take for a run that is already over.
    pid_ = fork();
    if (pid_ == 0) {
        // Its own number, as the script tells it to the module: the same after exec.
        const std::string self = std::to_string(getpid());
        // argv[0] is the program and the last entry the closing null, so argv[i] belongs to
        // copies[i - 1].
        for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
            std::string& arg = copies[i - 1];
            for (auto at = arg.find(kPowerhostPid); at != std::string::npos; at = arg.find(kPowerhostPid)) {
                arg.replace(at, std::string_view(kPowerhostPid).size(), self);
            }
            // Taken again because replacing may have moved the string to a new buffer.
            argv[i] = arg.data();
        }
        // Close-on-exec: only the dup2 copies on 0, 1 and 2 reach powerhost.
        const bool placed = place(2, err_path_, O_WRONLY | O_CREAT | O_TRUNC, setup.error_closed, nullptr) &&
                            place(0, in_path, O_RDONLY, setup.in == Input::closed,
                                  setup.in == Input::directory ? "/" : nullptr) &&
                            place_output(out_path_, setup.out, ends[1]);
        // Soft and hard limit are the same, so an unprivileged powerhost can't raise it again. A 0
        // in the setup means the limit isn't set at all.
        const rlimit memory{setup.address_space, setup.address_space};
        const rlimit file_size{setup.file_size, setup.file_size};
        const rlimit core_size{setup.core_size, setup.core_size};
        // The process group of its own is what signal_group aims at, so that a signal reaches
        // powerhost and the children still in its group but not the test program. The ids are
        // given up last, so the steps before that still have the rights this program started with.
        if (!placed || setpgid(0, 0) != 0 ||
            (setup.address_space != 0 && setrlimit(RLIMIT_AS, &memory) != 0) ||
            (setup.file_size != 0 && setrlimit(RLIMIT_FSIZE, &file_size) != 0) ||
            (setup.core_size != 0 && setrlimit(RLIMIT_CORE, &core_size) != 0) ||
            (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) ||
            (setup.no_user_namespaces && !refuse_user_namespaces()) ||
            (setup.unprivileged && !become_unprivileged())) {
            // _exit and not exit: the child holds a copy of the test program's state, and a normal
            // exit would run the destructor that removes the scratch folder under the parent. 126
            // stands for a setup that failed, 127 for a program that could not be executed.
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a writing end itself, reading the pipe would never come to its end.
    if (ends[1] >= 0) {
        close(ends[1]);
        out_pipe_ = ends[0];
    }
    // Not reaped before this program waits for it: the number stays its own.
    pidfd_ = pid_ > 0 ? pidfd_of(pid_) : -1;
}

// Ends a run nobody finished. Once a run is reaped pid_ is -1, so a number the system may have
// given to another process is never signalled. Only powerhost itself is killed here, not its
// group.
LiveRun::~LiveRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_pipe_, pidfd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// With a pipe this is only what read_pipe has taken so far: nothing before finish or
// finish_unread. With a file it is whatever has been written up to now.
std::string LiveRun::out() const { return out_pipe_ >= 0 ? piped_ : file_contents(out_path_); }
std::string LiveRun::err() const { return file_contents(err_path_); }

// Returns whether the text turned up in time. The whole file is searched at each look, so a text
// that arrives in several writes is found too.
bool LiveRun::wait_for(const std::string& text, bool in_error, int timeout_ms) const {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Woken by each write into the file, and by powerhost's end.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Set before the first look at the file: a write that comes between a look and the poll leaves
    // an event behind and wakes it at once.
    if (watch >= 0) {
        (void)inotify_add_watch(watch, (in_error ? err_path_ : out_path_).c_str(), IN_MODIFY);
    }
    bool found = false;
    for (;;) {
        // Looked at before the file, so that what it wrote last is read.
        const bool ended = pid_ < 0 || readable_now(pidfd_);
        found = (in_error ? err() : out()).find(text) != std::string::npos;
        if (found || ended || Clock::now() >= until) {
            break;
        }
        pollfd watched[2] = {{watch, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        (void)poll(watched, 2, watch >= 0 ? ms_until(until) : std::min(ms_until(until), 10));
        char events[4096];
        // Empties the queue, which the non-blocking descriptor allows without waiting. An event
        // left in it would make each later poll return immediately.
        while (watch >= 0 && read(watch, events, sizeof events) > 0) {
        }
    }
    if (watch >= 0) {
        close(watch);
    }
    return found;
}

// Waits until powerhost has filled the pipe that nobody reads. Without a pipe the answer is false
// at once.
bool LiveRun::wait_for_full_output(int timeout_ms) const {
    if (out_pipe_ < 0) {
        return false;
    }
    // A writer's end of the same pipe, opened for the look alone: whether a
    // write would find a buffer free. A pipe is full by its buffers, each a
    // page that a write may leave part empty, not by the bytes it holds.
    const int probe =
        open(("/proc/self/fd/" + std::to_string(out_pipe_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Edge-triggered: woken by each write into the pipe, not by what it holds.
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event pipe_event{};
    pipe_event.events = EPOLLIN | EPOLLET;
    epoll_event end_event{};
    end_event.events = EPOLLIN;
    if (poller >= 0) {
        (void)epoll_ctl(poller, EPOLL_CTL_ADD, out_pipe_, &pipe_event);
        if (pidfd_ >= 0) {
            (void)epoll_ctl(poller, EPOLL_CTL_ADD, pidfd_, &end_event);
        }
    }
    bool full = false;
    for (;;) {
        // Looked at before the pipe, so that what a last write filled still counts.
        const bool ended = pid_ < 0 || readable_now(pidfd_);
        pollfd room{probe, POLLOUT, 0};
        // poll gives 0 when the writing end isn't writable at this moment, which means no buffer
        // is free.
        full = probe >= 0 && poll(&room, 1, 0) == 0;
        if (full || ended || Clock::now() >= until) {
            break;
        }
        // A kernel that wakes edge-triggered readers only on an empty pipe
        // is looked at again after a while.
        epoll_event got{};
        const int wait_ms = std::min(ms_until(until), 100);
        if (poller < 0 || epoll_wait(poller, &got, 1, wait_ms) < 0) {
            // No poller, or a wait cut short by a signal: a sleep of at most 10 ms keeps the loop
            // from spinning.
            wait_readable(-1, wait_ms);
        }
    }
    // The probe is a writer too. Left open, it would keep read_pipe from ever seeing the end of
    // the output.
    for (const int fd : {probe, poller}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return full;
}

// The kernel lists children per thread, and this is the main thread's list, so children started by
// another thread are not in it. Empty once the process is gone.
std::vector<pid_t> LiveRun::children() const {
    const std::string task = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    std::vector<pid_t> pids;
    std::istringstream in(file_contents(task));
    for (pid_t child = 0; in >> child;) {
        pids.push_back(child);
    }
    return pids;
}

void LiveRun::signal_group(int signal) const {
    // A negative number names a group, here the one the child made with its own pid. Without the
    // check a finished run, with pid_ at -1, would signal process 1.
    if (pid_ > 0) {
        kill(-pid_, signal);
    }
}

std::vector<std::string> LiveRun::open_files() const {
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid_) + "/fd", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code unreadable;
        const std::filesystem::path target = std::filesystem::read_symlink(entry->path(), unreadable);
        // A descriptor may be closed between the listing and the reading of its link; it is left
        // out. Pipes and sockets appear by the kernel's text for them, such as "pipe:[N]".
        if (!unreadable) {
            files.push_back(target.string());
        }
    }
    return files;
}

// Reaps as well as kills, so the process is gone on return. A second call does nothing.
void LiveRun::kill_now() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

HostRun LiveRun::finish() {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kHangMs);
    // The pipe is read before the wait: powerhost blocked on a full pipe would otherwise never
    // end. Both steps share one deadline, so the whole takes no more than about kHangMs.
    if (pid_ >= 0 && out_pipe_ >= 0) {
        read_pipe(until);
    }
    return wait_for_end(until);
}

// The other order from finish: powerhost has to end with its output unread. What the pipe still
// holds is fetched afterwards, and replaces run.out, which wait_for_end filled while piped_ was
// still empty. After a hang the deadline is past, but poll still reports bytes that are waiting,
// so they are read too.
HostRun LiveRun::finish_unread() {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kHangMs);
    HostRun run = wait_for_end(until);
    if (out_pipe_ >= 0) {
        read_pipe(until);
        run.out = piped_;
    }
    return run;
}

// Read to its end, every writer gone, or until then.
void LiveRun::read_pipe(Clock::time_point until) {
    char chunk[65536];
    for (;;) {
        pollfd watched{out_pipe_, POLLIN, 0};
        const int ready = poll(&watched, 1, ms_until(until));
        if (ready == 0) {
            return;
        }
        // When poll itself failed its errno is still the one tested below, so a signal during
        // either call leads to another try.
        const ssize_t n = ready > 0 ? read(out_pipe_, chunk, sizeof chunk) : -1;
        // The end of the pipe: powerhost and whatever inherited its standard output have all
        // closed it.
        if (n == 0) {
            return;
        }
        if (n > 0) {
            piped_.append(chunk, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return;
        }
    }
}

// Waits for the end and collects the result. A run already reaped or never started gives a HostRun
// as default-constructed; a hung one gives kHung, with both outputs left empty.
HostRun LiveRun::wait_for_end(Clock::time_point until) {
    HostRun run;
    if (pid_ < 0) {
        return run;
    }
    // A run that hangs is a failure of its own, not a test that never ends.
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0) {
        if (Clock::now() >= until) {
            kill_now();
            run.exit_code = kHung;
            return run;
        }
        // Sleeps until the pidfd says the process ended, then waitpid is asked again.
        wait_readable(pidfd_, ms_until(until));
    }
    // The process is reaped or can't be waited for, so neither the destructor nor signal_group may
    // use its number any more.
    pid_ = -1;
    if (done < 0) {
        return run;
    }
    // As a shell reports it: an exit with 3 gives 3, an end by SIGKILL, signal 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = out();
    run.err = err();
    return run;
}

HostRun run_powerhost(const RunSetup& setup) { return LiveRun(setup).finish(); }

namespace {

// The fields of /proc/PATH/stat after the name: "pid (name) state ...",
// and the name may hold spaces and parentheses. Empty when there is none.
std::vector<std::string> stat_fields(const std::string& path) {
    const std::string text = file_contents(path + "/stat");
    // The last parenthesis ends the name, as the fields after it hold none: "12 (a) b) S 1" gives
    // "S" and "1". So index 0 is the state and index 1 the parent.
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream words(text.substr(close + 1));
    for (std::string word; words >> word;) {
        fields.push_back(word);
    }
    return fields;
}

// Its threads' folders under /proc.
std::vector<std::string> tasks_of(pid_t pid) {
    // Empty when the process is gone. Threads that come or go during the listing may or may not be
    // in it.
    std::vector<std::string> tasks;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && entry != end; entry.increment(error)) {
        tasks.push_back(entry->path().string());
    }
    return tasks;
}

}  // namespace

bool running(pid_t pid) {
    // Any thread that is neither a zombie nor exiting (PF_EXITING in its flags).
    constexpr unsigned long kExiting = 0x4;
    // Thread by thread, because the main thread can be a zombie while others still run. With no
    // tasks left the answer is false.
    const std::vector<std::string> tasks = tasks_of(pid);
    return std::any_of(tasks.begin(), tasks.end(), [](const std::string& task) {
        // Empty when the thread went away after the listing, hence the check of the size before
        // any field is used.
        const std::vector<std::string> fields = stat_fields(task);
        // state ppid pgrp session tty_nr tpgid flags ...
        return fields.size() > 6 && fields[0] != "Z" && fields[0] != "X" &&
               (std::stoul(fields[6]) & kExiting) == 0;
    });
}

// Works for processes that aren't this program's children too, which waitpid couldn't wait for.
bool ends_within(pid_t pid, int timeout_ms) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Readable once it is a zombie; a process on its way out says so by no
    // event, and is looked at again, ever less often.
    const int pidfd = pidfd_of(pid);
    int pause_ms = 1;
    bool ended = false;
    // The process is looked at before the clock, so even a timeout of 0 gets one look. The pauses
    // go 1, 2, 4, 8, 16, 32 and then 50 ms, each cut short by the deadline or by the pidfd.
    while (!(ended = !running(pid)) && Clock::now() < until) {
        wait_readable(pidfd, std::min(ms_until(until), pause_ms));
        pause_ms = std::min(pause_ms * 2, 50);
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return ended;
}

// Keeps the counters as they stand at the start; spun takes the difference from these.
CpuWatch::CpuWatch(pid_t pid) : pid_(pid), began_(Clock::now()), before_(scheduled(pid)) {}

CpuWatch::Scheduled CpuWatch::scheduled(pid_t pid) {
    // "/proc/PID/task/TID/schedstat": "RUN_NS WAIT_NS RUNS", the time on a
    // CPU, the time waiting for one, and the times it was given one; its
    // status counts the times it went to sleep of itself.
    Scheduled total;
    constexpr std::string_view kSleeps = "voluntary_ctxt_switches:";
    // Sums over the threads alive now. A thread that has ended since the last count takes its
    // share with it.
    for (const std::string& task : tasks_of(pid)) {
        std::istringstream schedstat(file_contents(task + "/schedstat"));
        std::int64_t run_ns = 0;
        std::int64_t wait_ns = 0;
        std::int64_t runs = 0;
        if (schedstat >> run_ns >> wait_ns >> runs) {
            total.run_ns += run_ns;
            total.runs += runs;
        }
        std::istringstream status(file_contents(task + "/status"));
        for (std::string line; std::getline(status, line);) {
            // Matched at the start of the line only, so that "nonvoluntary_ctxt_switches:", which
            // holds the same words, isn't counted.
            if (line.rfind(kSleeps, 0) == 0) {
                total.sleeps += std::stoll(line.substr(kSleeps.size()));
            }
        }
    }
    return total;
}

// Empty when the process kept quiet, else a sentence with the numbers for the test's message. Over
// a watch of 1000 ms it reports 500 ms on a CPU, or 100 ms with fewer than 20 sleeps, or 500 turns
// on a CPU however short.
std::string CpuWatch::spun() const {
    const Scheduled now = scheduled(pid_);
    const auto watched = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began_);
    const std::int64_t run_ns = now.run_ns - before_.run_ns;
    const std::int64_t runs = now.runs - before_.runs;
    const std::int64_t sleeps = now.sleeps - before_.sleeps;
    // A poll that never sleeps runs all the time on a core of its own; on a
    // loaded machine it gets less, and never sleeps of itself.
    const bool ran_half = run_ns >= watched.count() / 2;
    const bool ran_awake = run_ns >= watched.count() / 10 && sleeps < watched / std::chrono::milliseconds(50);
    // Catches a loop that wakes very often but does little each time. The watch needs some length:
    // under 2 ms this limit is 0 and the process is reported whatever it did.
    if (!ran_half && !ran_awake && runs < watched / std::chrono::milliseconds(2)) {
        return {};
    }
    return "ran " + std::to_string(run_ns / 1000000) + " ms of " + std::to_string(watched.count() / 1000000) +
           ", was given a CPU " + std::to_string(runs) + " times and slept of itself " +
           std::to_string(sleeps) + " times";
}

// The state letter, such as 'S' for sleeping or 'Z' for a zombie; a null character when there is
// no such process.
char process_state(pid_t pid) {
    const std::vector<std::string> fields = stat_fields("/proc/" + std::to_string(pid));
    return fields.empty() ? '\0' : fields[0][0];
}

// The name is compared with comm, which the kernel cuts to 15 characters, so a longer one never
// matches.
std::vector<pid_t> processes_named(std::string_view name, const std::string& folder) {
    std::vector<pid_t> pids;
    std::error_code error;
    // As /proc/PID/cwd names it: without links.
    const std::filesystem::path here = std::filesystem::weakly_canonical(folder, error);
    for (std::filesystem::directory_iterator entry("/proc", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string number = entry->path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (number.find_first_not_of("0123456789") == std::string::npos) {
            std::string comm = file_contents(entry->path().string() + "/comm");
            if (!comm.empty() && comm.back() == '\n') {
                comm.pop_back();
            }
            std::error_code unreadable;
            // The working directory tells the processes of one test from others of the same name.
            // A process whose link can't be read gives an empty path.
            if (comm == name && std::filesystem::read_symlink(entry->path() / "cwd", unreadable) == here) {
                pids.push_back(static_cast<pid_t>(std::stol(number)));
            }
        }
    }
    return pids;
}

bool sandbox_init(pid_t pid) {
    std::istringstream status(file_contents("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) == 0) {
            // "NSpid: 4123 1": its number here, then in the namespace it is the first of.
            std::istringstream numbers(line.substr(6));
            std::size_t count = 0;
            std::string last;
            for (std::string number; numbers >> number; ++count) {
                last = number;
            }
            // A single number means the process is in the namespace this program sees, so at least
            // two are needed. The last is its number in the innermost one, where 1 is the first
            // process.
            return count > 1 && last == "1";
        }
    }
    return false;
}

std::vector<LeftBehind> left_behind_in(const std::string& out) {
    std::vector<LeftBehind> processes;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind("left behind ", 0) != 0) {
            continue;
        }
        // 12 is the length of "left behind ". From "left behind 2 in pid:[N]" this takes 2 and
        // "pid:[N]", the word between them being dropped.
        std::istringstream words(line.substr(12));
        LeftBehind process;
        std::string in;
        words >> process.pid >> in >> process.pid_namespace;
        processes.push_back(process);
    }
    return processes;
}

// The pid is the one the process had in its own namespace and means nothing here. So all of /proc
// is searched for a process whose namespace link and innermost number both fit.
bool still_running(const LeftBehind& process) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string proc = entry->path().string();
        std::error_code unreadable;
        // Entries that aren't processes have no such link and give an empty string.
        if (std::filesystem::read_symlink(proc + "/ns/pid", unreadable).string() != process.pid_namespace) {
            continue;
        }
        // "NSpid: 4123 2": its number in each namespace, its own last.
        std::istringstream status(file_contents(proc + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("NSpid:", 0) == 0) {
                const std::string own = line.substr(line.find_last_of(" \t") + 1);
                // 6 is the length of "/proc/", so this is the number in this program's view, which
                // running needs. A zombie doesn't count as still running.
                if (own == std::to_string(process.pid) && running(std::stoi(proc.substr(6)))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The stored text, with one more line where the machine refuses the sandbox. The reason in that
// line differs between machines, so it is taken from the output under test.
std::string expected_demo(const std::string& out) {
    std::string expected = file_contents(source_dir() + "/tests/powerhost/end_to_end/demo.expected");
    if (sandbox_refused()) {
        // powerhost's own words for it, wherever they are; a placeholder where none are.
        const std::string line = "sandbox: none (";
        const std::size_t at = out.find("\n" + line);
        // From the start of the line up to and including its newline: with `at` on the newline
        // before it and the next at p, that is p - at characters.
        const std::string said =
            at == std::string::npos ? line + "...)\n" : out.substr(at + 1, out.find('\n', at + 1) - at);
        const std::size_t device = expected.find("\ndevice: ");
        // Goes in right after the end of the "device: " line.
        expected.insert(expected.find('\n', device + 1) + 1, said);
    }
    return expected;
}

std::string with_placeholders(std::string out, const std::string& script_name) {
    const auto replace_all = [&out](const std::string& from, const std::string& to) {
        // Goes on behind the inserted text, so a replacement that holds the searched text can't be
        // replaced again without end.
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
            out.replace(at, from.size(), to);
        }
    };
    replace_all(module_path(), "@MODULE@");
    // Only the name in the form "[NAME:" is replaced; the same word elsewhere in the output stays.
    replace_all("[" + script_name + ":", "[@SCRIPT@:");
    return out;
}

std::optional<std::string> sandbox_refused() {
    // Tried apart from powerhost, as its sandbox needs them: user, pid and
    // mount namespaces, /proc mounted anew in them, a system call filter.
    static const std::optional<std::string> refused = []() -> std::optional<std::string> {
        // The pipe carries the reason for a refusal out of the child processes. The static keeps
        // the answer, so the try is made once in each test program.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            std::abort();
        }
        // Done in a child, because unshare would move the test program itself into the new
        // namespaces.
        const pid_t child = fork();
        if (child == 0) {
            const auto refuse = [&ends](const char* what) {
                const std::string why = std::string(what) + ": " + std::strerror(errno);
                (void)!write(ends[1], why.data(), why.size());
                _exit(1);
            };
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) {
                refuse("user, pid and mount namespaces");
            }
            if (!write_map("setgroups", 0) || !write_map("uid_map", uid) || !write_map("gid_map", gid)) {
                refuse("its ids in them");
            }
            // A new pid namespace takes in only children made after unshare, so a second fork is
            // needed. That child is the first process of the namespace, and its /proc can be
            // mounted from inside.
            const pid_t inside = fork();
            if (inside == 0) {
                if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                    refuse("/proc of its own");
                }
                // No filter at all: EFAULT where the kernel takes filters, EINVAL where not.
                if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr) == 0 || errno != EFAULT) {
                    refuse("a system call filter");
                }
                _exit(0);
            }
            int status = 0;
            // Hands on the inner child's exit code; anything but a normal end counts as a refusal.
            _exit(inside > 0 && waitpid(inside, &status, 0) == inside && WIFEXITED(status)
                      ? WEXITSTATUS(status)
                      : 1);
        }
        // Closed before the reading, which would otherwise wait for this program's own writing
        // end.
        close(ends[1]);
        std::string why;
        char chunk[256];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
            why.append(chunk, static_cast<std::size_t>(n));
        }
        close(ends[0]);
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            return std::nullopt;
        }
        // No reason arrives when, for example, a fork failed or a child was ended by a signal.
        // Some text is still needed, since an empty optional means that the sandbox can be had.
        return why.empty() ? std::string("the try of one ended otherwise") : why;
    }();
    return refused;
}

// Only the header, with no program or section tables behind it: enough for code that decides by
// class, byte order, type and machine.
std::string elf_header(int elf_class, int machine, int type, int data) {
    unsigned char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    ident[EI_CLASS] = static_cast<unsigned char>(elf_class);
    ident[EI_DATA] = static_cast<unsigned char>(data);
    // The fields below in the header's own byte order.
    if (data == ELFDATA2MSB) {
        // ET_DYN, which is 3, becomes 0x0300, and a little-endian machine stores that as the bytes
        // 00 03, as a big-endian file has them.
        type = __builtin_bswap16(static_cast<std::uint16_t>(type));
        machine = __builtin_bswap16(static_cast<std::uint16_t>(machine));
    }
    ident[EI_VERSION] = EV_CURRENT;
    std::string bytes;
    const auto put = [&bytes](const auto& header) {
        bytes.assign(reinterpret_cast<const char*>(&header), sizeof header);
    };
    // Any other class, even one that doesn't exist, gets the 64-bit layout with its number left in
    // the ident bytes.
    if (elf_class == ELFCLASS32) {
        Elf32_Ehdr header{};
        std::memcpy(header.e_ident, ident, sizeof ident);
        header.e_type = static_cast<Elf32_Half>(type);
        header.e_machine = static_cast<Elf32_Half>(machine);
        header.e_version = EV_CURRENT;
        header.e_ehsize = sizeof header;
        // What the ARM toolchain writes: EABI version 5, soft-float calls.
        header.e_flags = machine == EM_ARM ? EF_ARM_EABI_VER5 | EF_ARM_ABI_FLOAT_SOFT : 0;
        put(header);
    } else {
        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ident, sizeof ident);
        header.e_type = static_cast<Elf64_Half>(type);
        header.e_machine = static_cast<Elf64_Half>(machine);
        header.e_version = EV_CURRENT;
        header.e_ehsize = sizeof header;
        put(header);
    }
    return bytes;
}

// A newline at the end adds no empty line, and empty text gives no lines. Blank lines in between
// are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Other lines may stand between the expected ones. For the lines a, x, b the expected {a, b} is
// found and {b, a} is not, since nothing after b matches a. Nothing expected is true at once.
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const std::string& line : lines_of(text)) {
        // A count_if would hide that the match moves on with each hit.
        if (next < expected.size() && line == expected[next]) {
            // cppcheck-suppress useStlAlgorithm
            ++next;
        }
    }
    return next == expected.size();
}

namespace {

// Walks the output line by line and remembers which part it is in: a "trace: " line or the nodes
// header starts a part, a blank line ends it. Lines outside both parts pass unchanged.
std::string plain(const std::string& out, bool numbered) {
    enum class Part { other, trace, nodes } part = Part::other;
    std::string text;
    for (std::string line : lines_of(out)) {
        if (line.empty()) {
            part = Part::other;
        } else if (line.rfind("trace: ", 0) == 0) {
            part = Part::trace;
        } else if (line == kNodesHeader) {
            part = Part::nodes;
        } else if (part == Part::trace && !numbered) {
            // "  42  write ...": blanks, the number, two blanks, the call.
            const std::size_t number = line.find_first_not_of(' ');
            const std::size_t gap = line.find_first_not_of("0123456789", number);
            if (gap != number && gap != std::string::npos && line.compare(gap, 2, "  ") == 0) {
                // In "  42  write x" the number starts at 2 and ends at 4, so 6 characters go and
                // "write x" stays.
                line.erase(0, gap + 2);
            }
        } else if (part == Part::nodes && line.rfind("  ", 0) == 0) {
            // "  PATH  STATE  WRITES  VALUE": the columns' padding goes, the
            // value stays as it is, blanks and all.
            std::istringstream row(line);
            std::string path;
            std::string state;
            std::string writes;
            std::string value;
            // ws takes the padding before the value, and getline then the rest of the line with
            // the blanks inside it. Reading the value with >> would stop at its first blank.
            row >> path >> state >> writes >> std::ws;
            std::getline(row, value);
            // The row is put together anew with single blanks: "  /a   on  3   x  y" becomes "/a
            // on 3 x  y".
            line = path;
            for (const std::string* column : {&state, &writes, &value}) {
                line += ' ';
                line += *column;
            }
        }
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

// For comparing output whose trace numbers matter; only the padding of the node table goes.
std::string unpadded(const std::string& out) { return plain(out, true); }

// Drops the trace numbers as well, for output in which the calls matter but not their count before
// them.
std::string unnumbered(const std::string& out) { return plain(out, false); }

std::string simulated_device_line(int present_change, std::string_view others) {
    // Turned into an int before the sum, so that a negative change takes away from the count
    // instead of being converted to an unsigned number.
    const auto present = static_cast<int>(node::kOnTheDefaultDevice) + present_change;
    std::string line = "device: simulated: " + std::to_string(present) + " present";
    if (!others.empty()) {
        line += ", ";
        line += others;
    }
    return line;
}

}  // namespace powerhost_test
