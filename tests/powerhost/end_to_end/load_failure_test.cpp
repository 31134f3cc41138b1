// SPDX-License-Identifier: Apache-2.0
// Every way loading can fail ends in one clear line and exit code 3, before
// any event runs: files of the wrong kind or machine, made here, and fixture
// modules that are wrong in one way each.
#include <elf.h>
#include <gtest/gtest.h>
#include <hardware/power.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>

#include "tests/powerhost/end_to_end/support/elf_patch.h"
#include "tests/powerhost/end_to_end/support/host_elf.h"
#include "tests/powerhost/end_to_end/support/powerhost_run.h"
#include "tests/support/docs_table.h"
#include "tests/support/param_name.h"

using namespace powerhost_test;

namespace {

// The built module's first bytes with one header field changed.
std::string module_header_with(std::size_t offset, std::uint16_t value) {
    // The header is read from the built module each time, so whatever the two patched bytes leave
    // alone is a real header for this machine. The result is the 64 bytes of an ELF64 header and
    // nothing after them.
    std::ifstream file(module_path(), std::ios::binary);
    std::string bytes(sizeof(Elf64_Ehdr), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Both bytes are overwritten, low byte first, as a little-endian file stores them. So EI_CLASS
    // with 0x0109 puts 9 in the class byte and 1 in the byte-order byte after it, which still says
    // little-endian. Offset 0 with 0x457f writes 0x7f and 'E', the bytes already there, and so
    // gives the header unchanged.
    bytes[offset] = static_cast<char>(value & 0xff);
    bytes[offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

// One row of the table below. The path comes from a function so that files, FIFOs and links are
// made only when their own test runs, while the expected reason is a plain string worked out when
// the table is initialised.
struct LoadCase {
    const char* name;
    std::function<std::string()> make;  // the file's path
    std::string reason;
    std::string doc = {};  // the row of docs/powerhost.md's table this case is for; "" when the reason itself
    // gtest prints a parameter through this operator, so a failing test shows the case's name.
    friend std::ostream& operator<<(std::ostream& os, const LoadCase& c) { return os << c.name; }
};

class LoadFailureTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFailureTest, OneLineAndExitCode3) {
    // Called once: the same path has to go to the command line and into the expected message.
    const std::string path = GetParam().make();
    std::string reason = GetParam().reason;
    if (const auto at = reason.find("@PATH@"); at != std::string::npos) {
        reason.replace(at, 6, path);
    }
    // The file's name as messages show it: its escape bytes escaped.
    std::string shown = path;
    // The text put in holds a backslash, not an escape byte, so searching again from the same
    // place moves on and the loop ends. A name such as phentsize, escape, [2J.so becomes
    // phentsize\x1b[2J.so in visible characters.
    for (auto at = shown.find('\x1b'); at != std::string::npos; at = shown.find('\x1b', at)) {
        shown.replace(at, 1, "\\x1b");
    }
    // The event would print a line if the module loaded, which is what makes the empty output
    // checked below mean that nothing ran.
    const HostRun run = run_powerhost({"--simulate", path, "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 3) << "a hang shows as " << kHung;
    // The whole of standard error is compared, so a second line or a missing newline fails too.
    EXPECT_EQ(run.err, "powerhost: cannot load " + shown + ": " + reason + "\n");
    // Not implied by the comparison above: a raw escape byte in a case's own expected reason would
    // match there and be caught only here.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape byte";
    EXPECT_EQ(run.out, "") << "nothing printed, nothing run";
}

#if defined(__x86_64__)
// A macro, not a constant, because the table joins it to the string literals beside it, which
// works only between literals.
#define THIS_MACHINE "64-bit x86-64"
#elif defined(__aarch64__)
#define THIS_MACHINE "64-bit AArch64"
#else
#error "name this machine as powerhost does"
#endif

// The record sizes come from the hardware headers, so the text follows the pointer size and layout
// of the build. These strings stand above kLoadCases because objects in one file are initialised
// in order, and the table copies them.
const std::string kSmallRecord =
    "HMI is 4 bytes, too small for a module record (" + std::to_string(sizeof(hw_module_t)) + " bytes)";
const std::string kCommonOnly = "HMI is " + std::to_string(sizeof(hw_module_t)) +
                                " bytes, too small for a power module record (" +
                                std::to_string(sizeof(power_module_t)) + " bytes)";

// The count is an upper limit: a shorter file gives all its bytes and no padding, since the string
// is trimmed to what was read. Callers pass 1 << 20 to mean the whole module, which holds while it
// is no larger than 1 MiB.
std::string module_bytes(std::size_t count) {
    std::ifstream file(module_path(), std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// What the module's program headers, and then its loadable segments, take
// of the file, worked out here on its own.
std::uint64_t program_headers_end() {
    const std::string bytes = module_bytes(sizeof(host_elf::Ehdr));
    host_elf::Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    // One factor is widened first, because two 16-bit fields would otherwise be multiplied as int.
    // With a table at offset 64 and 9 entries of 56 bytes, the end is 64 + 504 = 568.
    return header.e_phoff + std::uint64_t{header.e_phnum} * header.e_phentsize;
}

// The highest file offset that the program headers or a PT_LOAD segment reaches. Section headers
// are not counted, which is why a file cut here is expected to load in
// AFileThatEndsWhereItsSegmentsEndLoads.
std::uint64_t segments_end() {
    const std::string bytes = module_bytes(std::size_t{1} << 20);
    host_elf::Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    std::uint64_t end = program_headers_end();
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        host_elf::Phdr segment{};
        // Copied out rather than read through a cast pointer, since the string's bytes are not
        // Phdr objects and promise no alignment for them.
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD) {
            // The size in the file counts, not the size in memory: zero-filled data takes no bytes
            // of the file. The maximum is kept so that the answer does not depend on the order of
            // the segments.
            end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
        }
    }
    return end;
}

// Builds the expected reason from sizes worked out in this file. For 64 bytes and an end of 568 it
// reads "cut short: the file is 64 bytes, its program headers need 568 bytes".
std::string cut_short(std::size_t size, const char* what, std::uint64_t end) {
    return "cut short: the file is " + std::to_string(size) + " bytes, its " + what + " need " +
           std::to_string(end) + " bytes";
}

// The path is derived from a scratch file's, and a FIFO left by an earlier run is removed first,
// as mkfifo fails on an existing name. Opening a FIFO for reading normally waits for a writer, so
// this case also shows that powerhost does not hang on one. If it cannot be made, the text
// returned is no FIFO's path and the case fails.
std::string fifo() {
    const std::string path = scratch_file("placeholder", "") + ".fifo";
    unlink(path.c_str());
    return mkfifo(path.c_str(), 0600) == 0 ? path : "mkfifo failed";
}

// The link points at its own path, so following it never reaches a file and the system gives up
// with ELOOP, whose message the case expects. symlink does not need its target to exist, but it
// does need its own name to be free, hence the unlink.
std::string symlink_loop() {
    const std::string path = scratch_file("placeholder", "") + ".loop";
    unlink(path.c_str());
    return symlink(path.c_str(), path.c_str()) == 0 ? path : "symlink failed";
}

// A block device the machine has, or one made here (root may mknod); a
// name that says why when there is neither, so that the case fails.
std::string block_device() {
    // The error_code forms are used so that an unreadable /dev ends the search instead of throwing
    // out of the test, and the mknod below is tried next.
    std::error_code error;
    std::filesystem::directory_iterator entry("/dev", error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // Kept apart from the loop's own error: one entry that cannot be examined is passed over
        // and does not end the search.
        std::error_code unreadable;
        if (entry->is_block_file(unreadable)) {
            return entry->path().string();
        }
    }
    const std::string path = scratch_file("placeholder", "") + ".block";
    unlink(path.c_str());
    return mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0 ? path : "no block device: mknod failed";
}

// The module itself, its header turned big-endian: this machine's
// architecture in the other byte order.
std::string big_endian_module() {
    std::string bytes = module_bytes(std::size_t{1} << 20);
    // The header has to agree with itself on the fields that name the machine, so the byte-order
    // mark and both 16-bit fields change together. On x86-64 the machine is stored as 3e 00 and
    // becomes 00 3e, the same number read big-endian. The other fields keep their order.
    bytes[EI_DATA] = ELFDATA2MSB;
    for (const std::size_t field : {offsetof(Elf64_Ehdr, e_type), offsetof(Elf64_Ehdr, e_machine)}) {
        std::swap(bytes[field], bytes[field + 1]);
    }
    return scratch_file("power.big_endian.so", bytes);
}

// Reasons that depend on the module's size are worked out while this table is initialised, before
// any test runs, so the built module must be readable by then. A case leaves doc empty when its
// reason is word for word the documented row, and names the row when its reason holds numbers,
// names or a machine that the row shows differently.
const LoadCase kLoadCases[] = {
    LoadCase{"NoSuchFile", [] { return scratch_file("placeholder", "") + ".absent"; }, "no such file"},
    LoadCase{"Directory", [] { return source_dir() + "/tools"; }, "a directory, not a module file"},
    LoadCase{"Fifo", fifo, "a FIFO, not a module file"},
    LoadCase{"CharacterDevice", [] { return std::string("/dev/zero"); },
             "a character device, not a module file", "a FIFO, not a module file"},
    LoadCase{"BlockDevice", block_device, "a block device, not a module file", "a FIFO, not a module file"},
    LoadCase{"SymbolicLinkLoop", symlink_loop, "cannot read the file: Too many levels of symbolic links",
             "cannot read the file: ..."},
    LoadCase{"ReadError", [] { return std::string("/proc/self/mem"); },
             "cannot read the file: Input/output error", "cannot read the file: ..."},
    LoadCase{"EmptyFile", [] { return scratch_file("empty.so", ""); },
             "not a shared object: not an ELF file"},
    LoadCase{"Script", [] { return scratch_file("script.so", "#!/bin/sh\necho power\n"); },
             "not a shared object: not an ELF file", "not a shared object: not an ELF file"},
    LoadCase{"TruncatedIdent",
             [] {
                 // The literal is split because E is a hex digit and would be taken into the \x7f
                 // escape. The six bytes have the right magic, class and byte order but stop short
                 // of the 16-byte identification, so the file is called truncated and not "not an
                 // ELF file".
                 return scratch_file("short.so", std::string("\x7f"
                                                             "ELF\x02\x01",
                                                             6));
             },
             "not a shared object: truncated ELF header"},
    LoadCase{"TruncatedHeader",
             [] { return scratch_file("cut.so", module_header_with(0, 0x457f).substr(0, 40)); },
             "not a shared object: truncated ELF header"},
    LoadCase{"CorruptClass", [] { return scratch_file("class.so", module_header_with(EI_CLASS, 0x0109)); },
             "not a shared object: corrupt ELF header (class, byte order or version)"},
    LoadCase{
        "RelocatableObject",
        [] { return scratch_file("object.o", module_header_with(offsetof(Elf64_Ehdr, e_type), ET_REL)); },
        "not a shared object: the file is a relocatable object (ET_REL)"},
    LoadCase{"CoreDump",
             [] { return scratch_file("core", module_header_with(offsetof(Elf64_Ehdr, e_type), ET_CORE)); },
             "not a shared object: the file is a core dump (ET_CORE)"},
    LoadCase{
        "Executable",
        [] { return scratch_file("program", module_header_with(offsetof(Elf64_Ehdr, e_type), ET_EXEC)); },
        "not a shared object: the file is an executable (ET_EXEC)"},
    LoadCase{"CutShortInItsSegments", [] { return scratch_file("head_4096.so", module_bytes(4096)); },
             cut_short(4096, "segments", segments_end()),
             "cut short: the file is N bytes, its segments need M bytes"},
    LoadCase{"OnlyTheHeader", [] { return scratch_file("cut_short.so", module_header_with(0, 0x457f)); },
             cut_short(sizeof(Elf64_Ehdr), "program headers", program_headers_end()),
             "cut short: the file is N bytes, its segments need M bytes"},
    LoadCase{"CutAtTheEndOfItsProgramHeaders",
             [] { return scratch_file("headers_only.so", module_bytes(program_headers_end())); },
             cut_short(program_headers_end(), "segments", segments_end()),
             "cut short: the file is N bytes, its segments need M bytes"},
    LoadCase{"ItsLastSegmentPastTheEnd",
             [] {
                 // The last program header made a loadable segment that runs 4096 bytes past the end.
                 std::string bytes = module_bytes(std::size_t{1} << 20);
                 host_elf::Ehdr header{};
                 std::memcpy(&header, bytes.data(), sizeof header);
                 // The last entry is chosen so that a check that stops one entry early would miss
                 // it. The entry starts e_phnum - 1 entries after e_phoff.
                 const std::size_t at = header.e_phoff + (header.e_phnum - 1u) * sizeof(host_elf::Phdr);
                 host_elf::Phdr last{};
                 std::memcpy(&last, bytes.data() + at, sizeof last);
                 last.p_type = PT_LOAD;
                 // From offset 0, the segment's end equals its file size, so the end needed is
                 // exactly the file's size plus 4096, as the expected reason says. That is beyond
                 // every segment that does fit in the file.
                 last.p_offset = 0;
                 last.p_filesz = bytes.size() + 4096;
                 std::memcpy(bytes.data() + at, &last, sizeof last);
                 return scratch_file("last_segment.so", bytes);
             },
             cut_short(module_bytes(std::size_t{1} << 20).size(), "segments",
                       module_bytes(std::size_t{1} << 20).size() + 4096),
             "cut short: the file is N bytes, its segments need M bytes"},
    LoadCase{"ProgramHeadersOfAnotherSize",
             [] {
                 std::string bytes = module_bytes(std::size_t{1} << 20);
                 // Only the low byte is set: the usual entry size, 56, has a zero high byte, so
                 // the field now reads 40. The smaller size makes the table seem to end earlier,
                 // so the file is not cut short and the refusal is left to dlopen.
                 bytes[offsetof(Elf64_Ehdr, e_phentsize)] = 40;
                 // The escape sequence in the file's name makes this the case that tests the
                 // escaping of the path in the message.
                 return scratch_file("phentsize\x1b[2J.so", bytes);
             },
             "dlopen failed: ELF file's phentsize not the expected size", "dlopen failed: ..."},
    LoadCase{"BadElfVersion",
             [] {
                 std::string bytes = module_header_with(0, 0x457f);
                 // The magic, class and byte order stay right, so the version byte alone, which
                 // should be 1, has to cause the refusal.
                 bytes[EI_VERSION] = 0;
                 return scratch_file("version.so", bytes);
             },
             "not a shared object: corrupt ELF header (class, byte order or version)"},
    LoadCase{
        "BigEndian",
        [] { return scratch_file("power.ppc64.so", elf_header(ELFCLASS64, EM_PPC64, ET_DYN, ELFDATA2MSB)); },
        "wrong architecture: the module is built for 64-bit PowerPC 64 (big-endian), this powerhost runs "
        "on " THIS_MACHINE,
        "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on 64-bit x86-64"},
    LoadCase{"BigEndianOfThisMachine", big_endian_module,
             "wrong architecture: the module is built for " THIS_MACHINE " (big-endian), this powerhost runs "
             "on " THIS_MACHINE,
             "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on 64-bit x86-64"},
    LoadCase{"PositionIndependentExecutable", [] { return std::string(POWERHOST_PATH); },
             "not a shared object: the file is a position-independent executable"},
    LoadCase{"ArmBuild", [] { return scratch_file("power.arm.so", elf_header(ELFCLASS32, EM_ARM, ET_DYN)); },
             "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on " THIS_MACHINE,
             "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on 64-bit x86-64"},
    LoadCase{"RiscVBuild",
             [] { return scratch_file("power.riscv.so", elf_header(ELFCLASS64, EM_RISCV, ET_DYN)); },
             "wrong architecture: the module is built for 64-bit RISC-V, this powerhost runs "
             "on " THIS_MACHINE,
             "wrong architecture: the module is built for 32-bit ARM, this powerhost runs on 64-bit x86-64"},
    LoadCase{"MissingDependency", [] { return fixture_path("missing_dependency"); },
             "missing dependency libpowerhost-absent.so.1 (cannot open shared object file: No such file or "
             "directory)",
             "missing dependency libX.so.1 (cannot open shared object file: ...)"},
    LoadCase{
        "MissingDependencyWithEscapesInItsName",
        [] {
            // Both names are 19 bytes long, so nothing after them in the string table moves and
            // the ".so.1" that follows still completes the name.
            return with_bytes_replaced(fixture_path("missing_dependency"), "libpowerhost-absent",
                                       "libpowerhost-ab\x1b[2J", "escaped_dependency.so");
        },
        "missing dependency libpowerhost-ab\\x1b[2J.so.1 (cannot open shared object file: No such file or "
        "directory)",
        "missing dependency libX.so.1 (cannot open shared object file: ...)"},
    LoadCase{"UnresolvedSymbol", [] { return fixture_path("unresolved_symbol"); },
             "unresolved symbol symbol_nobody_defines (RTLD_NOW binds every symbol at load)",
             "unresolved symbol NAME (RTLD_NOW binds every symbol at load)"},
    LoadCase{"UnresolvedSymbolWithEscapesInItsName",
             [] {
                 // The same length again, 21 bytes for each name, so the offsets of the strings
                 // after it still hold.
                 return with_bytes_replaced(fixture_path("unresolved_symbol"), "symbol_nobody_defines",
                                            "symbol_\x1b[2Jxy_defines", "escaped_symbol.so");
             },
             "unresolved symbol symbol_\\x1b[2Jxy_defines (RTLD_NOW binds every symbol at load)",
             "unresolved symbol NAME (RTLD_NOW binds every symbol at load)"},
    LoadCase{"NoRecord", [] { return fixture_path("no_hmi"); }, "no HMI symbol: not a hardware module"},
    LoadCase{"HmiIsAFunction", [] { return fixture_path("hmi_function"); },
             "HMI is a function, not a module record"},
    LoadCase{"RecordTooSmall", [] { return fixture_path("small_record"); }, kSmallRecord,
             "HMI is N bytes, too small for a module record (M bytes)"},
    LoadCase{"RecordWithoutPowerOperations", [] { return fixture_path("common_only"); }, kCommonOnly,
             "HMI is N bytes, too small for a power module record (M bytes)"},
    LoadCase{"BadTag", [] { return fixture_path("bad_tag"); },
             "bad tag 0x4d4f4f46 \"MOOF\", expected 0x48574d54 \"HWMT\""},
    LoadCase{"WrongId", [] { return fixture_path("wrong_id"); }, "wrong id \"lights\", expected \"power\""},
    LoadCase{"LongIdWithAnEscape", [] { return fixture_path("long_id"); },
             "wrong id \"xxx\\x1b" + std::string(73, 'x') + "...\" (100000 bytes), expected \"power\"",
             "wrong id \"lights\", expected \"power\""},
    LoadCase{"NullId", [] { return fixture_path("null_id"); }, "wrong id: none, expected \"power\""},
    LoadCase{"NewerMajorVersion", [] { return fixture_path("bad_version"); },
             "unsupported module API version 1.0, powerhost drives 0.2 and later 0.x"},
    LoadCase{"VersionBeforeSetInteractive", [] { return fixture_path("old_version"); },
             "unsupported module API version 0.1, powerhost drives 0.2 and later 0.x",
             "unsupported module API version 1.0, powerhost drives 0.2 and later 0.x"},
    LoadCase{"ConstRecord", [] { return fixture_path("const_record"); },
             "HMI is read-only (a const record?): the loader writes its handle into dso"},
};

// Each row becomes a test of its own, so one failing row does not stop the others. gtest needs the
// names within the suite to be unique.
INSTANTIATE_TEST_SUITE_P(Files, LoadFailureTest, ::testing::ValuesIn(kLoadCases), param_name);

// The table of loader failures in docs/powerhost.md and the cases above name
// the same reasons: a row without a case, or a case without a row, fails.
TEST(LoadTest, EveryRowOfTheDocumentedTableHasACase) {
    const docs::Table table = docs::table("docs/powerhost.md", "## Loading");
    // Checked first and fatally, because the loop below takes the reason from column 0 by
    // position.
    ASSERT_EQ(table.header, (docs::Row{"reason", "when"}));
    std::set<std::string> rows;
    for (const docs::Row& row : table.rows) {
        rows.insert(docs::without_backticks(row[0]));
    }
    // Guards against a table that was read as empty or nearly so, where the loop over its rows
    // would prove little.
    ASSERT_GT(rows.size(), 10u);
    std::set<std::string> covered;
    for (const LoadCase& c : kLoadCases) {
        // Several cases may stand for one row: the cut-short cases all give the text with N and M,
        // and the set keeps it once.
        covered.insert(c.doc.empty() ? c.reason : c.doc);
    }
    // Both directions are needed: this loop finds a documented reason that no case tests, and the
    // next one a tested reason that the document lacks.
    for (const std::string& row : rows) {
        EXPECT_EQ(covered.count(row), 1u) << "no case for the row: " << row;
    }
    for (const std::string& reason : covered) {
        EXPECT_EQ(rows.count(reason), 1u) << "no row for the case: " << reason;
    }
}

TEST(LoadTest, AFileThatEndsWhereItsSegmentsEndLoads) {
    // Its section headers cut off: nothing the loader maps is missing.
    const std::string path = scratch_file("just_segments.so", module_bytes(segments_end()));
    // The edge of the cut-short rule: a file exactly as long as its segments need is accepted, and
    // only a shorter one is refused.
    const HostRun run = run_powerhost({"--simulate", path, "-e", "boost 1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST(LoadTest, ABareNameIsTheFileHereNotALibraryOfTheSameName) {
    // powerhost has a libovralog.so loaded already; this one is another.
    const std::string folder = scratch_folder("bare_name");
    // The copy is the fixture with the wrong id, so the refusal expected below names "lights" and
    // proves that this file was opened, not the library already loaded. Overwriting lets the test
    // run again in a folder that still holds the copy.
    std::filesystem::copy_file(fixture_path("wrong_id"), folder + "/libovralog.so",
                               std::filesystem::copy_options::overwrite_existing);
    RunSetup setup;
    setup.folder = folder;
    setup.args = {"--simulate", "libovralog.so"};
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err, "powerhost: cannot load libovralog.so: wrong id \"lights\", expected \"power\"\n");
}

TEST(LoadTest, BareFileNameFromTheModulesFolderLoads) {
    RunSetup setup;
    const std::string path = module_path();
    // Split at the last slash: /a/b/power.so gives the folder /a/b and the bare name power.so. The
    // path must contain a slash, or both parts would be the whole path.
    setup.folder = path.substr(0, path.rfind('/'));
    setup.args = {"--simulate", path.substr(path.rfind('/') + 1), "-e", "boost 1"};
    const HostRun run = run_powerhost(setup);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Exit code 0 alone would not show which module ran, so the record's line and the event's line
    // are checked as well.
    EXPECT_TRUE(has_lines_in_order(run.out, {"record HMI of power.ovra.so", "> boost 1  [-e 1]"})) << run.out;
}

TEST(LoadTest, BareFileNameIsTheFileHereNotALibrarySearch) {
    // dlopen("power.ovra.so") would search the library path; the loader means
    // the file in the current folder, which here does not exist.
    const HostRun run = run_powerhost({"--simulate", "power.ovra.so"});
    EXPECT_EQ(run.exit_code, 3);
    // A library search that failed would be reported as a dlopen failure, so this wording shows
    // that the file itself was looked for.
    EXPECT_EQ(run.err, "powerhost: cannot load power.ovra.so: no such file\n");
}

TEST(LoadTest, WellFormedFixtureLoadsAndRuns) {
    // The counterpart of the failing cases: a fixture whose record is accepted although its
    // operations are not set, so an empty slot is no reason to refuse a module.
    const HostRun run = run_powerhost({"--simulate", fixture_path("empty_slots"), "-e", "interactive on"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The skipped line is listed twice on purpose, once after the init that powerhost adds by
    // itself and once after the event asked for, so each call to an empty slot has to be reported
    // in its place.
    EXPECT_TRUE(has_lines_in_order(
        run.out,
        {"  id                  \"power\"", "  name                \"Fixture power module\"",
         "  init                not set", "  setInteractive      not set", "  powerHint           not set",
         "  touch_boost         not exported", "> init  [before the events: none of them is an init]",
         "  (slot not set: skipped)", "> interactive on  [-e 1]", "  (slot not set: skipped)"}))
        << run.out;
}

}  // namespace
