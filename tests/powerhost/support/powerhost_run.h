// Runs the built powerhost as a separate program and collects what it says,
// and makes the small files the loader is tried on.
#ifndef TESTS_POWERHOST_SUPPORT_POWERHOST_RUN_H
#define TESTS_POWERHOST_SUPPORT_POWERHOST_RUN_H

#include <string>
#include <string_view>
#include <vector>

namespace powerhost_test {

struct HostRun {
    int exit_code = -1;  // 128 + signal when it was killed
    std::string out;
    std::string err;
};

// Standard input is `input`.
HostRun run_powerhost(const std::vector<std::string>& args, const std::string& input = "");

// Paths fixed at build time.
std::string module_path();
std::string demo_script_path();
std::string source_dir();
std::string fixture_path(std::string_view variant);  // a module of tests/powerhost/fixtures

// A file in this test program's own scratch folder, with these bytes.
std::string scratch_file(std::string_view name, std::string_view bytes);

// An ELF header (and nothing after it) of the given class, machine and type.
std::string elf_header(int elf_class, int machine, int type);

std::vector<std::string> lines_of(const std::string& text);
// Whether every expected line occurs in text, in this order (others between).
bool has_lines_in_order(const std::string& text, const std::vector<std::string>& expected);

}  // namespace powerhost_test

#endif
