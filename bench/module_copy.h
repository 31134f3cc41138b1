// SPDX-License-Identifier: Apache-2.0
// A private copy of the built power.ovra.so, loaded the way the platform's
// loader loads the module. Each copy has module-wide state of its own, so one
// process can hold modules in different states side by side.
#ifndef BENCH_MODULE_COPY_H
#define BENCH_MODULE_COPY_H

#include <hardware/power.h>

#include <cstdint>
#include <string>

namespace bench {

struct Module {
    power_module_t* hmi = nullptr;
    void (*touch_boost)(std::uint32_t) = nullptr;
    void (*set_interactive)(power_module_t*, int) = nullptr;

    void init() const { hmi->init(hmi); }
};

// Copies the module file to a fresh temporary name and loads that: the loader
// keeps one instance per file, not per path. Returns an empty string on
// success, otherwise why the copy could not be loaded.
std::string load_module_copy(Module& module);

// The built module file, fixed at build time.
const char* module_path();

}  // namespace bench

#endif
