// SPDX-License-Identifier: Apache-2.0
#include "tests/powerhost/end_to_end/support/powerhost_run.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/device_paths.h"

namespace powerhost_test {
namespace {

// Made on first use, removed when the test program ends.
struct ScratchDir {
    std::string path = [] {
        std::string pattern = "/tmp/powerhost_end_to_end_tests.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& scratch_dir() {
    static const ScratchDir dir;
    return dir.path;
}

}  // namespace

std::string file_contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string module_path() { return POWER_MODULE_PATH; }
std::string demo_script_path() { return POWERHOST_DEMO_SCRIPT; }
std::string source_dir() { return POWERHOST_SOURCE_DIR; }

std::string fixture_path(std::string_view variant) {
    return std::string(POWERHOST_FIXTURE_DIR) + "/powerhost_fixture_" + std::string(variant) + ".so";
}

std::string scratch_file(std::string_view name, std::string_view bytes) {
    std::string path = scratch_dir() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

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

namespace {

// Standard input or output as the setup asks, on fd: false when that failed.
bool place(int fd, const std::string& file, int flags, bool closed, const char* other) {
    if (closed) {
        return close(fd) == 0 || errno == EBADF;
    }
    const int opened =
        other != nullptr ? open(other, flags | O_CLOEXEC) : open(file.c_str(), flags | O_CLOEXEC, 0600);
    return opened >= 0 && dup2(opened, fd) == fd;
}

// Standard output as the setup asks: false when that failed.
bool place_output(const std::string& out_path, Output out, int pipe_end) {
    if (out == Output::pipe) {
        return dup2(pipe_end, 1) == 1;
    }
    if (out == Output::broken_pipe) {
        int ends[2];
        return pipe2(ends, O_CLOEXEC) == 0 && close(ends[0]) == 0 && dup2(ends[1], 1) == 1;
    }
    const char* device = out == Output::full_device   ? "/dev/full"
                         : out == Output::null_device ? "/dev/null"
                                                      : nullptr;
    return place(1, out_path, O_WRONLY | O_CREAT | O_TRUNC, out == Output::closed, device);
}

// This program's environment, with TMPDIR as the setup asks.
std::vector<std::string> environment_of(const RunSetup& setup) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (setup.temporary_folder.empty() || std::string_view(*entry).rfind("TMPDIR=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (!setup.temporary_folder.empty()) {
        environment.push_back("TMPDIR=" + setup.temporary_folder);
    }
    return environment;
}

}  // namespace

LiveRun::LiveRun(const RunSetup& setup) {
    static int serial = 0;
    const std::string name = "run" + std::to_string(++serial);
    const std::string in_path = scratch_file(name + ".in", setup.input);
    // Made even when powerhost's output goes elsewhere.
    out_path_ = scratch_file(name + ".out", "");
    err_path_ = scratch_file(name + ".err", "");

    std::vector<char*> argv;
    std::string program = POWERHOST_PATH;
    argv.push_back(program.data());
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
    read_after_ms_ = setup.read_after_ms;
    pid_ = fork();
    if (pid_ == 0) {
        // Close-on-exec: only the dup2 copies on 0, 1 and 2 reach powerhost.
        const bool placed = place(2, err_path_, O_WRONLY | O_CREAT | O_TRUNC, setup.error_closed, nullptr) &&
                            place(0, in_path, O_RDONLY, setup.in == Input::closed,
                                  setup.in == Input::directory ? "/" : nullptr) &&
                            place_output(out_path_, setup.out, ends[1]);
        const rlimit memory{setup.address_space, setup.address_space};
        const rlimit file_size{setup.file_size, setup.file_size};
        if (!placed || setpgid(0, 0) != 0 ||
            (setup.address_space != 0 && setrlimit(RLIMIT_AS, &memory) != 0) ||
            (setup.file_size != 0 && setrlimit(RLIMIT_FSIZE, &file_size) != 0) ||
            (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0)) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (ends[1] >= 0) {
        close(ends[1]);
        out_pipe_ = ends[0];
    }
}

LiveRun::~LiveRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_pipe_ >= 0) {
        close(out_pipe_);
    }
}

std::string LiveRun::out() const { return out_pipe_ >= 0 ? piped_ : file_contents(out_path_); }
std::string LiveRun::err() const { return file_contents(err_path_); }

bool LiveRun::wait_for(const std::string& text, bool in_error, int timeout_ms) const {
    for (int waited_ms = 0; waited_ms < timeout_ms; waited_ms += 10) {
        if ((in_error ? err() : out()).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool LiveRun::wait_for_full_output(int timeout_ms) const {
    const int capacity = out_pipe_ >= 0 ? fcntl(out_pipe_, F_GETPIPE_SZ) : -1;
    for (int waited_ms = 0; capacity > 0 && waited_ms < timeout_ms; waited_ms += 10) {
        int held = 0;
        if (ioctl(out_pipe_, FIONREAD, &held) == 0 && held >= capacity) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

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
        if (!unreadable) {
            files.push_back(target.string());
        }
    }
    return files;
}

void LiveRun::kill_now() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

HostRun LiveRun::finish() {
    if (pid_ >= 0 && out_pipe_ >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(read_after_ms_));
        read_pipe();
    }
    return wait_for_end();
}

HostRun LiveRun::finish_unread() {
    HostRun run = wait_for_end();
    if (out_pipe_ >= 0) {
        read_pipe();
        run.out = piped_;
    }
    return run;
}

// Read to its end: every writer gone.
void LiveRun::read_pipe() {
    char chunk[65536];
    for (ssize_t n; (n = read(out_pipe_, chunk, sizeof chunk)) != 0;) {
        if (n > 0) {
            piped_.append(chunk, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
}

HostRun LiveRun::wait_for_end() {
    HostRun run;
    if (pid_ < 0) {
        return run;
    }
    // A run that hangs is a failure of its own, not a test that never ends.
    int status = 0;
    pid_t done = 0;
    rusage usage{};
    for (int waited_ms = 0; (done = wait4(pid_, &status, WNOHANG, &usage)) == 0; waited_ms += 10) {
        if (waited_ms >= kHangMs) {
            kill_now();
            run.exit_code = kHung;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    if (done < 0) {
        return run;
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.out = out();
    run.err = err();
    return run;
}

HostRun run_powerhost(const RunSetup& setup) { return LiveRun(setup).finish(); }

bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

std::string elf_header(int elf_class, int machine, int type, int data) {
    unsigned char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    ident[EI_CLASS] = static_cast<unsigned char>(elf_class);
    ident[EI_DATA] = static_cast<unsigned char>(data);
    // The fields below in the header's own byte order.
    if (data == ELFDATA2MSB) {
        type = __builtin_bswap16(static_cast<std::uint16_t>(type));
        machine = __builtin_bswap16(static_cast<std::uint16_t>(machine));
    }
    ident[EI_VERSION] = EV_CURRENT;
    std::string bytes;
    const auto put = [&bytes](const auto& header) {
        bytes.assign(reinterpret_cast<const char*>(&header), sizeof header);
    };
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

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

std::string plain(const std::string& out, bool numbered) {
    enum class Part { other, trace, nodes } part = Part::other;
    std::string text;
    for (std::string line : lines_of(out)) {
        if (line.empty()) {
            part = Part::other;
        } else if (line.rfind("trace: ", 0) == 0) {
            part = Part::trace;
        } else if (line == "nodes: state, accepted writes, last value") {
            part = Part::nodes;
        } else if (part == Part::trace && !numbered) {
            // "  42  write ...": blanks, the number, two blanks, the call.
            const std::size_t number = line.find_first_not_of(' ');
            const std::size_t gap = line.find_first_not_of("0123456789", number);
            if (gap != number && gap != std::string::npos && line.compare(gap, 2, "  ") == 0) {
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
            row >> path >> state >> writes >> std::ws;
            std::getline(row, value);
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

std::string unpadded(const std::string& out) { return plain(out, true); }

std::string unnumbered(const std::string& out) { return plain(out, false); }

std::string simulated_device_line(int present_change, std::string_view others) {
    const auto present = static_cast<int>(node::kOnTheDefaultDevice) + present_change;
    std::string line = "device: simulated: " + std::to_string(present) + " present";
    if (!others.empty()) {
        line += ", ";
        line += others;
    }
    return line;
}

}  // namespace powerhost_test
