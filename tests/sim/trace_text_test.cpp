// SPDX-License-Identifier: Apache-2.0
// The simulated device's trace as text, held to lines written out by hand
// here: the expected lines of the other suites are made with the device's
// own escaping, so a fault in it would be in both.
#include <android/log.h>
#include <fcntl.h>
#include <ovralog/ovralog.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "sim/simulated_device.h"
#include "tests/support/device_paths.h"
#include "tests/support/param_name.h"
#include "tests/support/trace_lines.h"

using namespace lines;

namespace {

class TraceTextTest : public ::testing::Test {
protected:
    void SetUp() override { device.reset(); }
    void TearDown() override { device.reset(); }

    sim::SimulatedDevice& device = sim::SimulatedDevice::instance();
};

struct AccessCase {
    const char* name;
    int mode;
    const char* shown;
    friend std::ostream& operator<<(std::ostream& os, const AccessCase& c) { return os << c.name; }
};

class AccessModeTest : public TraceTextTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessModeTest, IsShownByName) {
    EXPECT_EQ(access(node::kTouchBoost, GetParam().mode), 0);
    EXPECT_TRACE(device.rendered_trace(),
                 Trace{std::string("access /sys/power/loadsteer/touch_boost ") + GetParam().shown + " -> 0"});
}

INSTANTIATE_TEST_SUITE_P(Modes, AccessModeTest,
                         ::testing::Values(AccessCase{"Exists", F_OK, "F_OK"},
                                           AccessCase{"Read", R_OK, "R_OK"},
                                           AccessCase{"Write", W_OK, "W_OK"},
                                           AccessCase{"Execute", X_OK, "X_OK"},
                                           AccessCase{"ReadAndWrite", R_OK | W_OK, "R_OK|W_OK"},
                                           AccessCase{"Every", R_OK | W_OK | X_OK, "R_OK|W_OK|X_OK"}),
                         param_name);

// Quotes and backslashes in written bytes, in log tags and texts, and in the
// mask's tag are escaped, so that each quoted field ends where it seems to.
TEST_F(TraceTextTest, QuotesAndBackslashesAreEscapedInEveryQuotedField) {
    const int fd = ::open(node::kFbStatus, O_WRONLY | O_CLOEXEC);
    // A failed open shows in the trace below.
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, R"(say "hi" \ ok)", 13), 13);
        ::close(fd);
    }
    (void)__android_log_print(ANDROID_LOG_INFO, R"(a "tag")", R"(said "%s" \)", "hi");
    std::int8_t cache = -1;
    (void)__ovralog_init_mask(R"(mask "tag")", 0, &cache);

    EXPECT_TRACE(device.rendered_trace(),
                 Trace{
                     R"(open /sys/power/wait_for_fb_status O_WRONLY|O_CLOEXEC -> fd)",
                     R"(write /sys/power/wait_for_fb_status "say \"hi\" \\ ok" 13 -> 13)",
                     R"(close /sys/power/wait_for_fb_status)",
                     R"(log 4 "a \"tag\"" "said \"hi\" \\")",
                     R"(mask "mask \"tag\"" 0 -> 0x14 cached)",
                 });
    EXPECT_TRACE(device.store_trace(),
                 Trace{R"(store /sys/power/wait_for_fb_status 13 "say \"hi\" \\ ok" -> 13)"});
}

}  // namespace
