// SPDX-License-Identifier: Apache-2.0
// The module's hardening as the built file shows it: full RELRO with
// immediate binding, stack protector, FORTIFY, a stack that is not
// executable, position independence, and no page both writable and
// executable.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/elf_file.h"
#include "tests/support/module_file.h"

namespace {

bool has_segment(const elf::File& file, std::uint32_t type) {
    return std::any_of(file.segments.begin(), file.segments.end(),
                       [type](const elf::Segment& segment) { return segment.type == type; });
}

// The calls FORTIFY can check are those the C library has a checked variant
// of (__memcpy_chk for memcpy, ...), found in the C library this program runs
// with.
std::set<std::string> fortifiable_calls() {
    Dl_info info{};
    void* checked = dlsym(RTLD_DEFAULT, "__memcpy_chk");
    if (checked == nullptr || dladdr(checked, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::set<std::string> calls;
    const std::string suffix = "_chk";
    for (const std::string& name : elf::read(info.dli_fname).exports) {
        if (name.size() > 2 + suffix.size() && name.rfind("__", 0) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            calls.insert(name.substr(2, name.size() - 2 - suffix.size()));
        }
    }
    return calls;
}

}  // namespace

TEST(HardeningTest, RelocationsAreReadOnlyAfterImmediateBinding) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_TRUE(has_segment(file, PT_GNU_RELRO));
    EXPECT_NE(file.tag_value(DT_FLAGS) & DF_BIND_NOW, 0u);
    EXPECT_NE(file.tag_value(DT_FLAGS_1) & DF_1_NOW, 0u);
}

TEST(HardeningTest, IsPositionIndependentWithoutTextRelocations) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.type, ET_DYN);
    EXPECT_FALSE(file.has_tag(DT_TEXTREL));
    EXPECT_EQ(file.tag_value(DT_FLAGS) & DF_TEXTREL, 0u);
}

TEST(HardeningTest, NoSegmentIsWritableAndExecutable) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    ASSERT_TRUE(has_segment(file, PT_GNU_STACK)) << "without it the loader makes the stack executable";
    for (const elf::Segment& segment : file.segments) {
        if (segment.type == PT_GNU_STACK) {
            EXPECT_EQ(segment.flags & PF_X, 0u) << "executable stack";
        }
        EXPECT_NE(segment.flags & (PF_W | PF_X), PF_W | PF_X)
            << "segment type 0x" << std::hex << segment.type;
    }
}

TEST(HardeningTest, StackProtectorIsCompiledIn) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.imports.count("__stack_chk_fail"), 1u);
}

// FORTIFY replaces calls such as memcpy, whose buffer size the compiler
// knows, with checked variants. The module makes none of them, so FORTIFY
// leaves the file as it is and the file cannot show whether it was on
// (scripts/check-hardening.sh checks the compile flags). What the file shows
// is that no call it imports has a checked variant it should have used;
// which calls it imports at all is BinaryTest's list.
TEST(HardeningTest, NoFortifiableCallIsLeftUnchecked) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    const std::set<std::string> fortifiable = fortifiable_calls();
    ASSERT_GT(fortifiable.count("memcpy"), 0u) << "no checked variants found in the C library";
    for (const std::string& name : file.imports) {
        EXPECT_EQ(fortifiable.count(name), 0u) << name << " is called without its checked variant";
    }
}
