// The module record as the platform's loader reads it.
#include <dlfcn.h>
#include <hardware/power.h>

#include <cstring>

#include "tests/support/module_fixture.h"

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

TEST_F(RecordTest, LoaderCanStoreItsHandleInDso) {
    // Fixture stored it; the record must live in writable memory for that.
    EXPECT_EQ(hmi->common.dso, handle);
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
    kernel.clear_trace();
    void* again = dlopen(module_path(), RTLD_NOW);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(kernel.trace().empty());
    dlclose(again);
}

TEST_F(RecordTest, InternalOperationsAreNotExported) {
    EXPECT_EQ(dlsym(handle, "power_init"), nullptr);
    EXPECT_EQ(dlsym(handle, "power_hint"), nullptr);
    EXPECT_EQ(dlsym(handle, "log_mask"), nullptr);
    EXPECT_EQ(dlsym(handle, "fb_status_fd"), nullptr);
}
