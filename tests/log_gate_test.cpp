// SPDX-License-Identifier: Apache-2.0
// The log gate: the tag's mask decides each line; the mask call is cached
// only when the mask library caches it.
#include <algorithm>
#include <ostream>

#include "sim/trace_text.h"
#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/param_name.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

namespace {

// Checks which log lines the module emits under a given mask and how often it asks for that mask.
// Tests set the mask and whether it is stored, trigger logging through init() or boost(), then
// reduce the device's trace to its log and mask calls. That filter keeps the order of the calls,
// so a comparison also shows that a query comes before the line it decides.
Trace logs_of(const std::vector<sim::Call>& trace) {
    Trace out;
    for (const sim::Call& e : trace) {
        if (e.kind == sim::Call::Kind::log || e.kind == sim::Call::Kind::mask) {
            out.push_back(sim::render(e));
        }
    }
    return out;
}

}  // namespace

struct MaskCase {
    const char* name;
    int mask;
    bool info_shown;
    bool error_shown;
    friend std::ostream& operator<<(std::ostream& os, const MaskCase& c) { return os << c.name; }
};

class MaskTest : public ModuleTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, EachLineNeedsItsBit) {
    device.set_mask(GetParam().mask, true);
    // The missing node makes init() log an open failure, the error line counted below. The info
    // line comes from init() itself.
    device.set_node(node::kFbStatus, NodeState::missing);
    init();
    Trace lines = logs_of(device.trace());
    // front() on an empty vector is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), mask(GetParam().mask));
    const std::string initing = info("TAVIK power HAL initing.");
    const std::string failed = error("Error opening /sys/power/wait_for_fb_status -1\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), initing), GetParam().info_shown ? 1 : 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failed), GetParam().error_shown ? 1 : 0);
    // The cached mask is asked for once only.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("mask", 0) == 0; }),
              1);
}

// 0x10 lets the error line through and 0x04 the info line, so 0x14 shows both. AllOthers is 0x7f
// without those two bits, 0x6b, and must show neither.
INSTANTIATE_TEST_SUITE_P(Masks, MaskTest,
                         ::testing::Values(MaskCase{"ErrorsOnly", 0x10, false, true},
                                           MaskCase{"InfoOnly", 0x04, true, false},
                                           MaskCase{"Both", 0x14, true, true},
                                           MaskCase{"None", 0x00, false, false},
                                           MaskCase{"AllOthers", 0x7f & ~0x14, false, false},
                                           MaskCase{"Everything", 0x7f, true, true}),
                         param_name);

using LogGateTest = ModuleTest;

TEST_F(LogGateTest, UncachedMaskIsAskedForBeforeEveryLine) {
    device.set_mask(0x10, false);
    boost(1);
    boost(1);
    EXPECT_TRACE(logs_of(device.trace()),
                 (Trace{mask(0x10, false), error("long long_duration_touch_boost fd 0"), mask(0x10, false),
                        error("long long_duration_touch_boost fd 0")}));
}

// The first boost is silenced by 0x04, which lacks the error bit, so its query stands alone. The
// second sees 0x10 and prints: three entries, not four.
TEST_F(LogGateTest, EachLineIsDecidedByTheMaskReturnedForIt) {
    device.set_mask(0x04, false);
    boost(1);
    device.set_mask(0x10, false);
    boost(2);
    EXPECT_TRACE(logs_of(device.trace()),
                 (Trace{mask(0x04, false), mask(0x10, false), error("long long_duration_touch_boost fd 0")}));
}

// A stored mask of zero must count as an answer already received. If zero were taken to mean "not
// asked yet", the second boost would add another query.
TEST_F(LogGateTest, FirstAttemptAsksEvenWhenNothingPrints) {
    device.set_mask(0x00, true);
    boost(1);
    boost(1);
    EXPECT_TRACE(logs_of(device.trace()), (Trace{mask(0x00, true)}));
}

TEST_F(LogGateTest, CachedMaskIsAskedForOnceOverAWholeStartUp) {
    device.set_mask(0x14, true);
    init();
    boost(1);
    set_interactive(1);
    const Trace lines = logs_of(device.trace());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("mask", 0) == 0; }),
              1);
    EXPECT_EQ(lines.front(), mask(0x14, true));
}

// The filter keeps queries as well as log lines, so an empty result means that these calls did not
// even consult the mask.
TEST_F(LogGateTest, NoLineWithoutCause) {
    init();
    device.clear_trace();
    set_interactive(0);
    boost(1);
    hint(POWER_HINT_VSYNC);
    EXPECT_TRUE(logs_of(device.trace()).empty());
}
