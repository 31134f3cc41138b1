// SPDX-License-Identifier: Apache-2.0
// Loads a fresh copy of the built power.ovra.so for each test, the way the
// platform's loader does, against the simulated device.
#ifndef TESTS_SUPPORT_MODULE_FIXTURE_H
#define TESTS_SUPPORT_MODULE_FIXTURE_H

#include <gtest/gtest.h>
#include <hardware/power.h>

#include <cstdint>

#include "sim/simulated_device.h"

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void init() { hmi->init(hmi); }
    void set_interactive(int on) { hmi->setInteractive(hmi, on); }
    // The service passes any 32-bit value through the enumeration-typed slot.
    void hint(std::int32_t hint, void* data = nullptr) {
        hmi->powerHint(hmi, static_cast<power_hint_t>(hint), data);
    }
    void boost(std::uint32_t value) { touch_boost(value); }

    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
    void* handle = nullptr;
    power_module_t* hmi = nullptr;
    void (*exported_set_interactive)(power_module_t*, int) = nullptr;
    void (*touch_boost)(std::uint32_t) = nullptr;
};

// Path of the module under test, fixed at build time.
const char* module_path();

#endif
