// SPDX-License-Identifier: Apache-2.0
// Every interposed open and existence-test variant, as the process finds it
// by name: a node under /sys/power reaches the simulated device, anything
// else reaches the file system with the variant's directory, flags and mode.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sim/simulated_device.h"
#include "tests/support/device_paths.h"
#include "tests/support/trace_lines.h"

using namespace lines;

namespace {

struct OpenVariant {
    const char* name;
    bool at;        // takes a directory first
    bool variadic;  // a mode may follow the flags
    friend std::ostream& operator<<(std::ostream& os, const OpenVariant& v) { return os << v.name; }
};

constexpr OpenVariant kVariants[] = {
    {"open", false, true},        {"open64", false, true},       {"__open_2", false, false},
    {"__open64_2", false, false}, {"openat", true, true},        {"openat64", true, true},
    {"__openat_2", true, false},  {"__openat64_2", true, false},
};

std::vector<OpenVariant> variadic_variants() {
    std::vector<OpenVariant> variants;
    std::copy_if(std::begin(kVariants), std::end(kVariants), std::back_inserter(variants),
                 [](const OpenVariant& v) { return v.variadic; });
    return variants;
}

// gtest takes letters, digits and _ in a name, and no leading _.
std::string test_name(const ::testing::TestParamInfo<OpenVariant>& info) {
    const std::string name = info.param.name;
    return name.substr(name.find_first_not_of('_'));
}

using Open = int (*)(const char*, int, ...);
using OpenFixed = int (*)(const char*, int);
using OpenAt = int (*)(int, const char*, int, ...);
using OpenAtFixed = int (*)(int, const char*, int);

class OpenVariantTest : public ::testing::TestWithParam<OpenVariant> {
protected:
    void SetUp() override {
        device.reset();
        entry = dlsym(RTLD_DEFAULT, GetParam().name);
        ASSERT_NE(entry, nullptr) << GetParam().name;
    }
    void TearDown() override { device.reset(); }

    // The variant's call: path relative to dirfd for the *at variants.
    int call(int dirfd, const char* path, int flags, mode_t mode = 0) const {
        const OpenVariant& v = GetParam();
        if (v.at) {
            return v.variadic ? reinterpret_cast<OpenAt>(entry)(dirfd, path, flags, mode)
                              : reinterpret_cast<OpenAtFixed>(entry)(dirfd, path, flags);
        }
        return v.variadic ? reinterpret_cast<Open>(entry)(path, flags, mode)
                          : reinterpret_cast<OpenFixed>(entry)(path, flags);
    }

    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
    void* entry = nullptr;
};

TEST_P(OpenVariantTest, ANodeOpensOnTheDevice) {
    const int fd = call(AT_FDCWD, node::kFbStatus, O_WRONLY);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(device.open_handles().count(node::kFbStatus), 1u);
    ::close(fd);
    EXPECT_TRACE(device.rendered_trace(), Trace{opened(node::kFbStatus), closed(node::kFbStatus)});
}

TEST_P(OpenVariantTest, AnyOtherFileOpensInTheVariantsDirectory) {
    const int dev = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dev, 0);
    const int fd = GetParam().at ? call(dev, "null", O_WRONLY) : call(AT_FDCWD, "/dev/null", O_WRONLY);
    ::close(dev);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_TRUE(device.trace().empty());
}

using VariadicOpenTest = OpenVariantTest;

TEST_P(VariadicOpenTest, PassesItsMode) {
    char folder[] = "/tmp/interposer_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/created";
    const mode_t saved = umask(0);
    const int fd = call(AT_FDCWD, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    umask(saved);
    struct stat info {};
    const bool made = fd >= 0 && fstat(fd, &info) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    unlink(file.c_str());
    rmdir(folder);
    ASSERT_TRUE(made);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Variants, OpenVariantTest, ::testing::ValuesIn(kVariants), test_name);
INSTANTIATE_TEST_SUITE_P(Variants, VariadicOpenTest, ::testing::ValuesIn(variadic_variants()), test_name);

TEST(AccessVariantTest, ANodeIsTestedOnTheDeviceAnyOtherPathInItsDirectory) {
    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
    device.reset();
    device.set_node(node::kHotplugTouchBoost, sim::NodeState::missing);
    EXPECT_EQ(access(node::kTouchBoost, F_OK), 0);
    EXPECT_EQ(faccessat(AT_FDCWD, node::kHotplugTouchBoost, F_OK, 0), -1);
    const int dev = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(dev, 0);
    EXPECT_EQ(faccessat(dev, "null", F_OK, 0), 0);
    ::close(dev);
    EXPECT_TRACE(device.rendered_trace(),
                 Trace{exists(node::kTouchBoost), exists(node::kHotplugTouchBoost, -1)});
    device.reset();
}

}  // namespace
