// SPDX-License-Identifier: Apache-2.0
// The built file itself: what the platform's loader and the device need of it.
#include <elf.h>
#include <gtest/gtest.h>
#include <hardware/power.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/docs_table.h"
#include "tests/support/elf_file.h"
#include "tests/support/module_file.h"

namespace {

// The C library, and on 32-bit ARM glibc also its loader, which holds the
// stack protector's guard word.
bool is_c_library(const std::string& name) {
    return name.rfind("libc.so", 0) == 0 || name.rfind("ld-linux", 0) == 0;
}

// A sanitizer build links its runtimes into the module; no other build may.
bool is_sanitizer_runtime([[maybe_unused]] const std::string& name) {
#ifdef POWER_SANITIZED
    for (const char* runtime : {"libasan.so", "libubsan.so", "libtsan.so"}) {
        if (name.rfind(runtime, 0) == 0) {
            return true;
        }
    }
#endif
    return false;
}

// Every symbol the module may import. `always`: the module's own code calls
// it, so every build here imports it; the others come with a C library or a
// toolchain that has them. docs/device-build.md lists the C library's.
enum class From { c_library, log_library, toolchain };
struct Import {
    const char* name;
    bool always;
    From from;
};
constexpr Import kImports[] = {
    // The node calls and the length of a start-up value.
    {"open", true, From::c_library},
    {"access", true, From::c_library},
    {"write", true, From::c_library},
    {"close", true, From::c_library},
    {"strlen", true, From::c_library},
    // FORTIFY's checked write, where the C library has one (a device's has;
    // glibc does not check write).
    {"__write_chk", false, From::c_library},
    // The stack protector's failure call, and on 32-bit ARM glibc its guard
    // word, which lives in the dynamic loader there.
    {"__stack_chk_fail", true, From::c_library},
    {"__stack_chk_guard", false, From::c_library},
    {"__android_log_print", true, From::log_library},
    {"__ovralog_init_mask", true, From::log_library},
    // Weak references of the toolchain's start-up files, resolved or not.
    {"__cxa_finalize", false, From::toolchain},
    {"__gmon_start__", false, From::toolchain},
    {"_ITM_deregisterTMCloneTable", false, From::toolchain},
    {"_ITM_registerTMCloneTable", false, From::toolchain},
};

bool is_sanitizer_call([[maybe_unused]] const std::string& name) {
#ifdef POWER_SANITIZED
    for (const char* prefix : {"__asan_", "__ubsan_", "__tsan_", "__lsan_", "__sanitizer_"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
#endif
    return false;
}

}  // namespace

TEST(BinaryTest, ExportsExactlyTheRecordAndTwoFunctions) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.exports, (std::set<std::string>{"HMI", "set_interactive", "touch_boost"}));
}

TEST(BinaryTest, RecordHasThePlatformsLayout) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    const std::uint64_t expected = file.elf_class == ELFCLASS32 ? 156 : sizeof(power_module_t);
    EXPECT_EQ(file.export_sizes.at("HMI"), expected);
}

TEST(BinaryTest, NeedsOnlyTheCLibraryAndTheTwoLogLibraries) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    std::set<std::string> others;
    for (const std::string& name : file.needed) {
        if (!is_c_library(name) && !is_sanitizer_runtime(name)) {
            others.insert(name);
        }
    }
    EXPECT_EQ(others, (std::set<std::string>{"liblog.so.0", "libovralog.so"}))
        << ::testing::PrintToString(file.needed);
    EXPECT_TRUE(std::any_of(file.needed.begin(), file.needed.end(),
                            [](const std::string& name) { return name.rfind("libc.so", 0) == 0; }));
}

TEST(BinaryTest, SharedObjectNameIsTheModulesFileName) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.soname, "power.ovra.so");
}

// What the module imports of its libraries: the short list of
// docs/device-build.md. A device's C library at API level 24 offers each of
// these. A sanitizer build also calls into its runtimes.
TEST(BinaryTest, CallsNothingBeyondTheListedLibraryFunctions) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    std::set<std::string> unlisted;
    for (const std::string& name : file.imports) {
        const bool listed = std::any_of(std::begin(kImports), std::end(kImports),
                                        [&name](const Import& import) { return name == import.name; });
        if (!listed && !is_sanitizer_call(name)) {
            unlisted.insert(name);
        }
    }
    std::set<std::string> missing;
    for (const Import& import : kImports) {
        if (import.always && file.imports.count(import.name) == 0) {
            missing.insert(import.name);
        }
    }
    EXPECT_EQ(unlisted, std::set<std::string>{}) << "all imports: " << ::testing::PrintToString(file.imports);
    EXPECT_EQ(missing, std::set<std::string>{}) << "all imports: " << ::testing::PrintToString(file.imports);
}

// The table of C library calls in docs/device-build.md and the list above
// name the same calls: a call added to one and not the other fails.
TEST(BinaryTest, TheDocumentedLibraryCallsAreTheListedOnes) {
    const docs::Table table =
        docs::table("docs/device-build.md", "## What the module calls of the C library");
    ASSERT_EQ(table.header, (docs::Row{"call", "why"}));
    std::set<std::string> documented;
    for (const docs::Row& row : table.rows) {
        // "`__stack_chk_fail`, `__stack_chk_guard`"
        std::istringstream names(docs::without_backticks(row[0]));
        for (std::string name; std::getline(names >> std::ws, name, ',');) {
            documented.insert(name);
        }
    }
    std::set<std::string> listed;
    for (const Import& import : kImports) {
        if (import.from == From::c_library) {
            listed.insert(import.name);
        }
    }
    EXPECT_EQ(documented, listed);
}

TEST(BinaryTest, IsASharedObjectForThisMachinesAbi) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.type, ET_DYN);
    EXPECT_EQ(file.data, ELFDATA2LSB);
#if defined(__arm__)
    EXPECT_EQ(file.elf_class, ELFCLASS32);
    EXPECT_EQ(file.machine, EM_ARM);
    EXPECT_EQ(file.flags & EF_ARM_EABIMASK, static_cast<std::uint32_t>(EF_ARM_EABI_VER5));
    EXPECT_NE(file.flags & EF_ARM_ABI_FLOAT_SOFT, 0u) << "soft-float calling convention";
    EXPECT_EQ(file.flags & EF_ARM_ABI_FLOAT_HARD, 0u);
#elif defined(__x86_64__)
    EXPECT_EQ(file.elf_class, ELFCLASS64);
    EXPECT_EQ(file.machine, EM_X86_64);
#endif
}
