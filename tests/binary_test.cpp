// The built file itself: what the platform's loader and the device need of it.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/elf_file.h"

namespace {

const elf::File& module_file() {
    static const elf::File file = elf::read(POWER_MODULE_PATH);
    return file;
}

bool is_c_library(const std::string& name) { return name.rfind("libc.so", 0) == 0; }

}  // namespace

TEST(BinaryTest, ExportsExactlyTheRecordAndTwoFunctions) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.exports, (std::set<std::string>{"HMI", "set_interactive", "touch_boost"}));
}

TEST(BinaryTest, NeedsOnlyTheCLibraryAndTheTwoLogLibraries) {
    const elf::File& file = module_file();
    ASSERT_EQ(file.error, "");
    std::set<std::string> needed(file.needed.begin(), file.needed.end());
    ASSERT_EQ(needed.size(), 3u) << ::testing::PrintToString(file.needed);
    EXPECT_EQ(std::count_if(needed.begin(), needed.end(), is_c_library), 1);
    EXPECT_TRUE(needed.count("liblog.so.0") == 1 || needed.count("liblog.so") == 1);
    EXPECT_EQ(needed.count("libovralog.so"), 1u);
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
