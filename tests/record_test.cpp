// SPDX-License-Identifier: Apache-2.0
// The module record as the platform's loader reads it.
#include <dlfcn.h>
#include <hardware/power.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/module_fixture.h"

namespace {

// The mapping of this process that holds an address, from /proc/self/maps:
// its protection as it is now, after the loader's RELRO step, and its file.
struct Mapping {
    bool found = false;
    bool writable = false;
    unsigned long long inode = 0;
};

Mapping mapping_of(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode [path]
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string perms;
        std::string offset;
        std::string dev;
        unsigned long long inode = 0;
        fields >> std::hex >> start >> dash >> end >> perms >> offset >> dev >> std::dec >> inode;
        if (fields && at >= start && at < end) {
            return {true, perms.size() > 1 && perms[1] == 'w', inode};
        }
    }
    return {};
}

}  // namespace

using RecordTest = ModuleTest;

TEST_F(RecordTest, HeaderCarriesTheModulesIdentity) {
    EXPECT_EQ(hmi->common.tag, 0x48574D54u);
    EXPECT_EQ(hmi->common.module_api_version, 0x0002);
    EXPECT_EQ(hmi->common.hal_api_version, 0x0100);
    EXPECT_STREQ(hmi->common.id, "power");
    EXPECT_STREQ(hmi->common.name, "TAVIK Power HAL");
    EXPECT_STREQ(hmi->common.author, "Brenmoor");
    ASSERT_NE(hmi->common.methods, nullptr);
    EXPECT_EQ(hmi->common.methods->open, nullptr);
    for (const uintptr_t word : hmi->common.reserved) {
        EXPECT_EQ(word, 0u);
    }
}

TEST_F(RecordTest, ExactlyTheFirstThreeSlotsAreSet) {
    EXPECT_NE(hmi->init, nullptr);
    EXPECT_NE(hmi->setInteractive, nullptr);
    EXPECT_NE(hmi->powerHint, nullptr);
    EXPECT_EQ(hmi->setFeature, nullptr);
    EXPECT_EQ(hmi->get_platform_low_power_stats, nullptr);
    EXPECT_EQ(hmi->get_number_of_platform_modes, nullptr);
    EXPECT_EQ(hmi->get_voter_list, nullptr);
}

TEST_F(RecordTest, SetInteractiveSlotIsTheExportedFunction) {
    EXPECT_EQ(reinterpret_cast<void*>(hmi->setInteractive),
              reinterpret_cast<void*>(exported_set_interactive));
}

TEST_F(RecordTest, LoaderCanWriteItsHandleIntoDso) {
    // The loader writes its handle into the record it found, so the record
    // lies in the module's own file mapping, in a page that stayed writable
    // after relocation (a const record would be made read-only with RELRO).
    const Mapping slot = mapping_of(&hmi->common.dso);
    ASSERT_TRUE(slot.found) << "no mapping holds the record";
    EXPECT_TRUE(slot.writable) << "the record's page is read-only";
    struct stat file {};
    ASSERT_EQ(::stat(module_path(), &file), 0);
    EXPECT_EQ(slot.inode, static_cast<unsigned long long>(file.st_ino))
        << "the record is not the module's own";

    // What the loader wrote is what a later lookup of the record finds.
    int marker = 0;
    hmi->common.dso = &marker;
    const auto* again = static_cast<const power_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->common.dso, &marker);
    hmi->common.dso = handle;
}

TEST_F(RecordTest, DsoIsNullAsLoaded) {
    // Read before anyone writes it: the fixture has, so load a fresh copy.
    ASSERT_EQ(dlclose(handle), 0);
    handle = nullptr;
    // Held in handle, so that the fixture closes it on every way out.
    handle = dlopen(module_path(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto* record = static_cast<const power_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->common.dso, nullptr) << "the loader's handle slot must start empty";
}

TEST_F(RecordTest, LoadingRunsNoCodeAndTouchesNoNode) {
    dlclose(handle);
    handle = nullptr;
    device.clear_trace();
    void* again = dlopen(module_path(), RTLD_NOW);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(device.trace().empty());
    dlclose(again);
}

TEST_F(RecordTest, InternalOperationsAreNotExported) {
    EXPECT_EQ(dlsym(handle, "power_init"), nullptr);
    EXPECT_EQ(dlsym(handle, "power_hint"), nullptr);
    EXPECT_EQ(dlsym(handle, "log_mask"), nullptr);
    EXPECT_EQ(dlsym(handle, "fb_status_fd"), nullptr);
}
