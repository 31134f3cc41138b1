// Every way loading can fail ends in one clear line and exit code 3, before
// any event runs: files of the wrong kind or machine, made here, and fixture
// modules that are wrong in one way each.
#include <elf.h>
#include <gtest/gtest.h>
#include <hardware/power.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

#include "tests/powerhost/support/powerhost_run.h"

using namespace powerhost_test;

namespace {

// The built module's first bytes with one header field changed.
std::string module_header_with(std::size_t offset, std::uint16_t value) {
    // Needs the module to have been built; the header is read from it so that all fields but the
    // changed one are those of a real module.
    std::ifstream file(module_path(), std::ios::binary);
    std::string bytes(sizeof(Elf64_Ehdr), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Low byte first, as a little-endian header stores its 16-bit fields. Both bytes at offset and
    // offset + 1 are replaced, so a change to a one-byte field has to give its neighbour's value
    // too.
    bytes[offset] = static_cast<char>(value & 0xff);
    bytes[offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

// One way of failing: how to get the file, and the reason powerhost has to give for refusing it.
struct LoadCase {
    // Becomes the end of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    // A function and not a path, so that the file is made when its test runs and not while the
    // tests are being registered.
    std::function<std::string()> make;  // the file's path
    std::string reason;
    // Lets GoogleTest show a case by its name; without it a failure would print the raw bytes of
    // the struct.
    friend std::ostream& operator<<(std::ostream& os, const LoadCase& c) { return os << c.name; }
};

class LoadFailureTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFailureTest, OneLineAndExitCode3) {
    // Called once, and the result kept: the error line must name the very path that was given on
    // the command line.
    const std::string path = GetParam().make();
    const HostRun run = run_powerhost({"--simulate", path, "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 3);
    // The whole of standard error is compared, so a second line or a warning from elsewhere fails
    // the test as well.
    EXPECT_EQ(run.err, "powerhost: cannot load " + path + ": " + GetParam().reason + "\n");
    // The command line does ask for an event, so an empty output shows that loading was refused
    // before it came to that.
    EXPECT_EQ(run.out, "") << "nothing printed, nothing run";
}

#if defined(__x86_64__)
// A string literal, so that the compiler joins it to the literals beside it in the ArmBuild and
// RiscVBuild cases.
#define THIS_MACHINE "64-bit x86-64"
#elif defined(__aarch64__)
#define THIS_MACHINE "64-bit AArch64"
#else
#error "name this machine as powerhost does"
#endif

// The record holds pointers, so its size differs between 32-bit and 64-bit builds and is taken
// from the header and not written out.
const std::string kSmallRecord =
    "HMI is 4 bytes, too small for a module record (" + std::to_string(sizeof(hw_module_t)) + " bytes)";

// The first cases are files made here or found in the build, the later ones fixture modules, each
// with its own expected reason. NoSuchFile adds a suffix to a file that does exist, so the folder
// is there and the file alone is missing. TruncatedHeader writes 0x457f at offset 0, the bytes 7f
// 45 that an ELF file starts with anyway, so the cut to 40 of 64 bytes is its one defect.
// CorruptClass writes 0x0109: class 9, which is not valid, and byte order 1, little-endian.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(
        LoadCase{"NoSuchFile", [] { return scratch_file("placeholder", "") + ".absent"; }, "no such file"},
        LoadCase{"Directory", [] { return source_dir() + "/tools"; }, "a directory, not a module file"},
        LoadCase{"EmptyFile", [] { return scratch_file("empty.so", ""); },
                 "not a shared object: not an ELF file"},
        LoadCase{"Script", [] { return scratch_file("script.so", "#!/bin/sh\necho power\n"); },
                 "not a shared object: not an ELF file"},
        LoadCase{"TruncatedIdent",
                 [] {
                     // The literal is split after \x7f because a hex escape takes in all hex
                     // digits that follow, and the E of ELF is one. The explicit length of 6
                     // covers the magic, the class and the byte order, fewer than the 16 bytes of
                     // e_ident.
                     return scratch_file("short.so", std::string("\x7f"
                                                                 "ELF\x02\x01",
                                                                 6));
                 },
                 "not a shared object: truncated ELF header"},
        LoadCase{"TruncatedHeader",
                 [] { return scratch_file("cut.so", module_header_with(0, 0x457f).substr(0, 40)); },
                 "not a shared object: truncated ELF header"},
        LoadCase{"CorruptClass",
                 [] { return scratch_file("class.so", module_header_with(EI_CLASS, 0x0109)); },
                 "not a shared object: corrupt ELF header (class, byte order or version)"},
        LoadCase{
            "RelocatableObject",
            [] { return scratch_file("object.o", module_header_with(offsetof(Elf64_Ehdr, e_type), ET_REL)); },
            "not a shared object: the file is a relocatable object (ET_REL)"},
        LoadCase{
            "CoreDump",
            [] { return scratch_file("core", module_header_with(offsetof(Elf64_Ehdr, e_type), ET_CORE)); },
            "not a shared object: the file is a core dump (ET_CORE)"},
        LoadCase{"PositionIndependentExecutable", [] { return std::string(POWERHOST_PATH); },
                 "not a shared object: the file is a position-independent executable"},
        LoadCase{
            "ArmBuild", [] { return scratch_file("power.arm.so", elf_header(ELFCLASS32, EM_ARM, ET_DYN)); },
            "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on " THIS_MACHINE},
        LoadCase{"RiscVBuild",
                 [] { return scratch_file("power.riscv.so", elf_header(ELFCLASS64, EM_RISCV, ET_DYN)); },
                 "wrong architecture: the module is built for 64-bit RISC-V, this powerhost runs "
                 "on " THIS_MACHINE},
        LoadCase{
            "MissingDependency", [] { return fixture_path("missing_dependency"); },
            "missing dependency libpowerhost-absent.so.1 (cannot open shared object file: No such file or "
            "directory)"},
        LoadCase{"UnresolvedSymbol", [] { return fixture_path("unresolved_symbol"); },
                 "unresolved symbol symbol_nobody_defines (RTLD_NOW binds every symbol at load)"},
        LoadCase{"NoRecord", [] { return fixture_path("no_hmi"); }, "no HMI symbol: not a hardware module"},
        LoadCase{"RecordTooSmall", [] { return fixture_path("small_record"); }, kSmallRecord},
        LoadCase{"BadTag", [] { return fixture_path("bad_tag"); },
                 "bad tag 0x4d4f4f46 \"MOOF\", expected 0x48574d54 \"HWMT\""},
        LoadCase{"WrongId", [] { return fixture_path("wrong_id"); },
                 "wrong id \"lights\", expected \"power\""},
        LoadCase{"NewerMajorVersion", [] { return fixture_path("bad_version"); },
                 "unsupported module API version 1.0, powerhost drives 0.2 and later 0.x"},
        LoadCase{"VersionBeforeSetInteractive", [] { return fixture_path("old_version"); },
                 "unsupported module API version 0.1, powerhost drives 0.2 and later 0.x"},
        LoadCase{"ConstRecord", [] { return fixture_path("const_record"); },
                 "HMI is read-only (a const record?): the loader writes its handle into dso"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LoadTest, BareFileNameIsTheFileHereNotALibrarySearch) {
    // dlopen("power.ovra.so") would search the library path; the loader means
    // the file in the current folder, which here does not exist.
    const HostRun run = run_powerhost({"--simulate", "power.ovra.so"});
    // The setup names no folder, so powerhost looks in the one the test program runs in.
    EXPECT_EQ(run.exit_code, 3);
    // The name appears as it was given, without a folder put in front.
    EXPECT_EQ(run.err, "powerhost: cannot load power.ovra.so: no such file\n");
}

TEST(LoadTest, WellFormedFixtureLoadsAndRuns) {
    // The counterpart to the failures above: a fixture with no defect in its record has to load,
    // or their refusals would prove little. Its slots are not set, so the calls are reported as
    // skipped and the run still ends with 0.
    const HostRun run = run_powerhost({"--simulate", fixture_path("empty_slots"), "-e", "interactive on"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The skipped line is expected twice, once for the init that powerhost adds itself and once
    // for the event. has_lines_in_order uses up one line of output per expected line, so a single
    // skip would not satisfy both.
    EXPECT_TRUE(has_lines_in_order(
        run.out,
        {"  id                  \"power\"", "  name                \"Fixture power module\"",
         "  init                not set", "  setInteractive      not set", "  powerHint           not set",
         "  touch_boost         not exported", "> init  [before the events: none of them is an init]",
         "  (slot not set: skipped)", "> interactive on  [-e 1]", "  (slot not set: skipped)"}))
        << run.out;
}

}  // namespace
