// SPDX-License-Identifier: Apache-2.0
// The unmodified module against real files at the real paths: a private
// mount namespace with a tmpfs at /sys/power. Needs root; skips otherwise.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <hardware/power.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/sysfs_sandbox.h"
#include "tests/support/device_paths.h"

namespace {

std::string boost_bytes(const std::string& text) {
    std::string bytes = text;
    bytes.resize(30, '\0');
    return bytes;
}

}  // namespace

TEST(RealFilesTest, NodesHoldWhatTheModuleWrote) {
    if (const std::string why = sim::enter_sysfs_sandbox(); !why.empty()) {
        GTEST_SKIP() << "no private /sys/power: " << why;
    }
    // The default device: every node but the hotplug touch-boost one.
    for (const node::Named& n : node::kAll) {
        if (std::string_view(n.path) != node::kHotplugTouchBoost) {
            ASSERT_EQ(sim::create_file(n.path), "") << n.path;
        }
    }
    void* handle = dlopen(POWER_MODULE_PATH, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto* hmi = static_cast<power_module_t*>(dlsym(handle, "HMI"));
    auto* touch_boost = reinterpret_cast<void (*)(std::uint32_t)>(dlsym(handle, "touch_boost"));
    ASSERT_NE(hmi, nullptr);
    ASSERT_NE(touch_boost, nullptr);

    hmi->init(hmi);
    // Per-row nodes are reopened at offset 0 each time, so the last value wins.
    EXPECT_EQ(sim::read_file(node::kLaunchEvent), std::string("0\0", 2));
    EXPECT_EQ(sim::read_file(node::kMediaMode), std::string(1, '\0'));
    EXPECT_EQ(sim::read_file(node::kBigPerf), std::string("8\0", 2));
    EXPECT_EQ(sim::read_file(node::kLittlePerf), std::string("8\0", 2));

    // Kept-open nodes are regular files here: successive writes append.
    hmi->setInteractive(hmi, 0);
    hmi->setInteractive(hmi, 1);
    EXPECT_EQ(sim::read_file(node::kFbStatus), "01");

    hmi->powerHint(hmi, POWER_HINT_INTERACTION, nullptr);
    touch_boost(4294967295u);
    hmi->powerHint(hmi, POWER_HINT_VSYNC, nullptr);
    const std::string boosts = boost_bytes("1\n") + boost_bytes("4294967295\n");
    EXPECT_EQ(sim::read_file(node::kTouchBoost), boosts);
    EXPECT_EQ(sim::read_file(node::kLongTouchBoost), boosts);
    dlclose(handle);
}
