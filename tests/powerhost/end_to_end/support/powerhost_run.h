// SPDX-License-Identifier: Apache-2.0
// Runs the built powerhost as a separate program and collects what it says,
// and makes the small files the loader is tried on.
#ifndef TESTS_POWERHOST_SUPPORT_POWERHOST_RUN_H
#define TESTS_POWERHOST_SUPPORT_POWERHOST_RUN_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace powerhost_test {

// Tests that run powerhost under an address-space limit: a sanitizer reserves
// more address space than any such limit allows.
#if defined(POWER_SANITIZED)
#define UNDER_A_MEMORY_LIMIT(name) DISABLED_##name
#else
#define UNDER_A_MEMORY_LIMIT(name) name
#endif

// Runs that take longer are killed and count as hung.
constexpr int kHangMs = 60 * 1000;
constexpr int kHung = -2;

// The --timeout of a run whose module never returns: each such run waits it
// out, and the stages before the hang end well within it.
inline constexpr char kHangTimeout[] = "0.3";

struct HostRun {
    int exit_code = -1;  // 128 + signal when it was killed, kHung when it hung
    std::string out;
    std::string err;
};

// Standard input is `input`.
HostRun run_powerhost(const std::vector<std::string>& args, const std::string& input = "");

// Standard streams other than files, a limit on memory, another folder.
enum class Input { file, closed, directory };
enum class Output { file, closed, full_device, null_device, broken_pipe, pipe };
struct RunSetup {
    std::vector<std::string> args;
    std::string program;  // what runs; empty: the built powerhost
    std::string input;    // for Input::file
    Input in = Input::file;
    Output out = Output::file;
    bool error_closed = false;             // standard error closed (2>&-)
    std::size_t address_space = 0;         // bytes of RLIMIT_AS; 0: no limit
    std::size_t file_size = 0;             // bytes of RLIMIT_FSIZE; 0: no limit
    std::string folder;                    // where it runs; empty: here
    std::string temporary_folder;          // its TMPDIR; empty: as this program's
    std::vector<std::string> environment;  // NAME=VALUE, in place of this program's NAME
    std::size_t core_size = 0;             // bytes of RLIMIT_CORE; 0: as this program's
    // Run where user namespaces are refused, as on a machine without them: in
    // a user namespace of this program's own whose limit of them is 0.
    bool no_user_namespaces = false;
    // As an unprivileged user (nobody) when this program runs as root.
    bool unprivileged = false;
};

// In an argument, powerhost's own pid: for a script that tells a module
// which process to reach for.
inline constexpr char kPowerhostPid[] = "@POWERHOST_PID@";
HostRun run_powerhost(const RunSetup& setup);

// A run the test watches while it goes on, and may kill; killed at the end.
class LiveRun {
public:
    explicit LiveRun(const RunSetup& setup);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    std::string out() const;
    std::string err() const;
    // Whether standard output (or error) came to hold `text` within the
    // time; false as soon as powerhost has ended without it.
    bool wait_for(const std::string& text, bool in_error, int timeout_ms) const;
    // Output::pipe: whether the pipe came to hold all it can within the
    // time, so that powerhost's next write waits for a reader; false as soon
    // as powerhost has ended.
    bool wait_for_full_output(int timeout_ms) const;
    // The processes powerhost started, as /proc lists them.
    std::vector<pid_t> children() const;
    // powerhost leads a process group of its own: a terminal's Ctrl-C
    // reaches the whole group.
    void signal_group(int signal) const;
    // powerhost's own process; -1 once it has ended.
    pid_t pid() const { return pid_; }
    // What powerhost's descriptors name, as /proc shows them ("/tmp/x (deleted)");
    // none once it has ended.
    std::vector<std::string> open_files() const;
    void kill_now();
    // Waits for its end, as run_powerhost does.
    HostRun finish();
    // The same, without reading an Output::pipe until powerhost has ended.
    HostRun finish_unread();

private:
    void read_pipe(std::chrono::steady_clock::time_point until);
    HostRun wait_for_end(std::chrono::steady_clock::time_point until);

    pid_t pid_ = -1;
    int pidfd_ = -1;     // powerhost's: readable once it has ended
    int out_pipe_ = -1;  // Output::pipe: its read end
    std::string piped_;  // what came through it
    std::string out_path_;
    std::string err_path_;
};

// Whether a process of this number is still there: not a zombie, and not
// on its way out (a pid namespace's first process waits in its exit until
// every other process of the namespace is reaped, by whoever reaps them).
bool running(pid_t pid);
// Milliseconds left until then, none once it has passed.
int ms_until(std::chrono::steady_clock::time_point until);
// Whether it has ended, or ends within the time.
bool ends_within(pid_t pid, int timeout_ms);
// What a process asked of the CPUs from when the watch began. One that
// blocks wants one only briefly when it wakes, and wakes for what it waits
// on or its tick; one that spins wants one all the time, however loaded the
// machine, and one that polls with a short timeout is given one over and over.
class CpuWatch {
public:
    explicit CpuWatch(pid_t pid);
    // Empty when, since then, it ran less than half the time, was given a
    // CPU less often than every 2 ms, and, where it ran a tenth of the time
    // or more, went to sleep of itself at least every 50 ms; else what it
    // did. The time it waited for a CPU is not counted: on a loaded machine
    // a process that wakes to find nothing to do may wait long for one.
    std::string spun() const;

private:
    struct Scheduled {
        std::int64_t run_ns = 0;
        std::int64_t runs = 0;
        std::int64_t sleeps = 0;  // voluntary context switches
    };
    static Scheduled scheduled(pid_t pid);

    pid_t pid_;
    std::chrono::steady_clock::time_point began_;
    Scheduled before_;
};

// Its state as /proc tells it: 'R', 'S', 'T' when stopped, 'Z', ...; 0 when there is none.
char process_state(pid_t pid);
// The processes of this name (as prctl's PR_SET_NAME gives it) that run in
// this folder: those that runs there started, not another test program's
// on the same machine.
std::vector<pid_t> processes_named(std::string_view name, const std::string& folder);
// Whether it is the first process of a pid namespace below this one: a
// sandbox's, which reaps and runs nothing of the module's.
bool sandbox_init(pid_t pid);

// A process a module left behind, as it tells itself ("left behind PID in
// pid:[INODE]"): its number in its pid namespace, a sandbox's or this one.
struct LeftBehind {
    pid_t pid = 0;
    std::string pid_namespace;
};
std::vector<LeftBehind> left_behind_in(const std::string& out);
// Whether it is still there, and not a zombie, in whichever namespace.
bool still_running(const LeftBehind& process);

// tests/powerhost/end_to_end/demo.expected; where this machine gives no
// sandbox, with the line of `out` that says so, after the device's.
std::string expected_demo(const std::string& out);
// The demo's output with the paths of this build as demo.expected has them.
std::string with_placeholders(std::string out, const std::string& script_name);

// Why this machine allows no sandbox of the kind powerhost makes, tried
// once apart from powerhost; nothing where it allows one. Where it does, a
// sandbox that powerhost fails to make fails the tests, not skips them.
std::optional<std::string> sandbox_refused();
// The sandbox's tests skip where there is none to test.
#define SKIP_WITHOUT_SANDBOX()                                                                   \
    if (const std::optional<std::string> refused = ::powerhost_test::sandbox_refused(); refused) \
    GTEST_SKIP() << "this machine allows no sandbox: " << *refused

// Paths fixed at build time.
std::string module_path();
std::string demo_script_path();
std::string source_dir();
std::string fixture_path(std::string_view variant);  // a module of tests/powerhost/end_to_end/fixtures

// The whole content of a file; empty when it cannot be read.
std::string file_contents(const std::string& path);

// A file in this test program's own scratch folder, with these bytes.
std::string scratch_file(std::string_view name, std::string_view bytes);
// A folder there, made empty.
std::string scratch_folder(std::string_view name);

// An ELF header (and nothing after it) of the given class, machine, type and
// byte order.
std::string elf_header(int elf_class, int machine, int type, int data = 1 /* ELFDATA2LSB */);

// The heading of a simulated run's node table.
inline constexpr char kNodesHeader[] = "nodes: state, accepted writes, last value";

// powerhost on the hostile fixture module (fixtures/hostile.c), one -e for
// each event; as an unprivileged user if asked.
HostRun run_hostile(const std::vector<std::string>& events, const std::vector<std::string>& options = {},
                    bool unprivileged = false);

std::vector<std::string> lines_of(const std::string& text);
// Whether every expected line occurs in text, in this order (others between).
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& expected);

// powerhost's output with the node table's rows closed up to one blank
// between columns ("PATH STATE WRITES VALUE", the value as it is): its paths
// are padded to the longest of them, so its layout follows the device table.
std::string unpadded(const std::string& out);
// The same, and the trace's call numbers left out ("  42  write PATH ..." is
// "write PATH ..."), for the tests in which a call's number is not the point:
// it follows from the device table and the start-up settings.
std::string unnumbered(const std::string& out);

// The device line of a simulated run: the default device's nodes with
// `present_change` more (or fewer) present, then `others` ("1 missing").
std::string simulated_device_line(int present_change, std::string_view others = "");

}  // namespace powerhost_test

#endif
