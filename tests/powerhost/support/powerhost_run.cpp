/*
 * Runs the built program as a child process with its standard streams tied to files, and turns
 * what it leaves behind into a HostRun. run_powerhost stores the input with scratch_file, forks,
 * and the child redirects and executes; the parent waits for its end and only then collects the
 * output with read_all. The files share one scratch folder, made when first asked for, and a run
 * counter keeps them apart. The remaining helpers build module files to load and compare the
 * collected text line by line.
 */
#include "tests/powerhost/support/powerhost_run.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace powerhost_test {
namespace {

// Made on first use, removed when the test program ends.
struct ScratchDir {
    std::string path = [] {
        std::string pattern = "/tmp/powerhost_tests.XXXXXX";
        // mkdtemp overwrites the six X characters in place with the name it picked, so it needs
        // the string's own writable buffer.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return pattern;
    }();
    ~ScratchDir() {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the program.
        std::filesystem::remove_all(path, ignored);
    }
};

const std::string& scratch_dir() {
    static const ScratchDir dir;
    return dir.path;
}

std::string read_all(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string module_path() { return POWER_MODULE_PATH; }
std::string demo_script_path() { return POWERHOST_DEMO_SCRIPT; }
std::string source_dir() { return POWERHOST_SOURCE_DIR; }

std::string fixture_path(std::string_view variant) {
    return std::string(POWERHOST_FIXTURE_DIR) + "/powerhost_fixture_" + std::string(variant) + ".so";
}

std::string scratch_file(std::string_view name, std::string_view bytes) {
    std::string path = scratch_dir() + "/" + std::string(name);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned. A name used twice replaces the earlier file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

HostRun run_powerhost(const std::vector<std::string>& args, const std::string& input) {
    static int serial = 0;
    // The counter goes up here and is reused on the next line, so the order of the two matters:
    // the first call gets run1.in, run1.out and run1.err.
    const std::string base = scratch_dir() + "/run" + std::to_string(++serial);
    const std::string in_path = scratch_file("run" + std::to_string(serial) + ".in", input);
    const std::string out_path = base + ".out";
    const std::string err_path = base + ".err";

    std::vector<char*> argv;
    std::string program = POWERHOST_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    // execv wants writable char pointers, so they are taken from copies, and only once that vector
    // is complete: growing it afterwards could move the strings.
    std::transform(copies.begin(), copies.end(), std::back_inserter(argv),
                   [](std::string& arg) { return arg.data(); });
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Close-on-exec: only the dup2 copies on 0, 1 and 2 reach powerhost.
        const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            // _exit and not exit: the child shares the parent's scratch folder, and running its
            // static destructors would delete it. Exit code 126 marks failed redirection, 127 a
            // program that could not be executed.
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    HostRun run;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        // No child or no status: the exit code stays at -1, which no finished run gives.
        return run;
    }
    // A child killed by SIGABRT, signal 6, gives 134, so a crash shows up as an exit code too.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_all(out_path);
    run.err = read_all(err_path);
    return run;
}

std::string elf_header(int elf_class, int machine, int type) {
    unsigned char ident[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3};
    ident[EI_CLASS] = static_cast<unsigned char>(elf_class);
    ident[EI_DATA] = ELFDATA2LSB;
    ident[EI_VERSION] = EV_CURRENT;
    std::string bytes;
    const auto put = [&bytes](const auto& header) {
        bytes.assign(reinterpret_cast<const char*>(&header), sizeof header);
    };
    // Any class but ELFCLASS32 gets the 64-bit layout, while the identification bytes keep the
    // class as given. Fields not set stay zero, so the header announces no program or section
    // headers.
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

// A final newline adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
// "b". Carriage returns stay.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each line can satisfy one expectation at most, so {"a", "a"} needs two such lines. An empty list
// is met by any text.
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

}  // namespace powerhost_test
