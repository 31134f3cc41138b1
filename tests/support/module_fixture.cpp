// SPDX-License-Identifier: Apache-2.0
#include "tests/support/module_fixture.h"

#include <dlfcn.h>

const char* module_path() { return POWER_MODULE_PATH; }

namespace {

// Whether the module is loaded, without loading it. A hit takes a reference,
// dropped again at once.
bool module_loaded() {
    void* loaded = dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded != nullptr) {
        dlclose(loaded);
    }
    return loaded != nullptr;
}

}  // namespace

void ModuleTest::SetUp() {
    device.reset();
    // A module left loaded by an earlier test would carry its state over.
    ASSERT_FALSE(module_loaded()) << "the module is still loaded from an earlier test";
    handle = dlopen(module_path(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    hmi = static_cast<power_module_t*>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    ASSERT_NE(hmi, nullptr) << dlerror();
    exported_set_interactive =
        reinterpret_cast<void (*)(power_module_t*, int)>(dlsym(handle, "set_interactive"));
    touch_boost = reinterpret_cast<void (*)(std::uint32_t)>(dlsym(handle, "touch_boost"));
    ASSERT_NE(exported_set_interactive, nullptr);
    ASSERT_NE(touch_boost, nullptr);
    hmi->common.dso = handle;
    device.clear_trace();
}

void ModuleTest::TearDown() {
    if (handle == nullptr) {
        return;
    }
    EXPECT_EQ(dlclose(handle), 0) << dlerror();
    EXPECT_FALSE(module_loaded()) << "the module did not unload";
}
