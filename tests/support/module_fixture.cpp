#include "tests/support/module_fixture.h"

#include <dlfcn.h>

const char* module_path() { return POWER_MODULE_PATH; }

void ModuleTest::SetUp() {
    kernel.reset();
    // A module left loaded by an earlier test would carry its state over.
    ASSERT_EQ(dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the module is still loaded from an earlier test";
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
    kernel.clear_trace();
}

void ModuleTest::TearDown() {
    if (handle == nullptr) {
        return;
    }
    EXPECT_EQ(dlclose(handle), 0) << dlerror();
    EXPECT_EQ(dlopen(module_path(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module did not unload";
}
