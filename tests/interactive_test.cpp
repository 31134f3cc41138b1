// SPDX-License-Identifier: Apache-2.0
// The interactive state: one byte to the frame-buffer status node.
#include <ostream>

#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/param_name.h"
#include "tests/support/trace_lines.h"

using namespace lines;
using sim::NodeState;

// Drives set_interactive on a simulated device and compares the calls the device recorded with an
// expected trace. The value table feeds the parameterized suite, while the plain fixture tests
// cover a call before init(), a missing node and a refusing one. Node states are set before
// init(), and the trace is cleared after it, so that only the calls under test are compared.
struct InteractiveCase {
    const char* name;
    int on;
    const char* byte;
    friend std::ostream& operator<<(std::ostream& os, const InteractiveCase& c) { return os << c.name; }
};

class InteractiveValueTest : public ModuleTest, public ::testing::WithParamInterface<InteractiveCase> {};

// Each value goes in twice, through set_interactive and through exported_set_interactive with a
// null first argument, so two identical writes must appear.
TEST_P(InteractiveValueTest, WritesOneCharacter) {
    init();
    device.clear_trace();
    set_interactive(GetParam().on);
    exported_set_interactive(nullptr, GetParam().on);
    EXPECT_TRACE(device.rendered_trace(),
                 (Trace{wrote(node::kFbStatus, GetParam().byte), wrote(node::kFbStatus, GetParam().byte)}));
}

// 2 and -1 rule out writing the number itself or testing for a positive one: both must give "1".
// The smallest int is spelled as a subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Values, InteractiveValueTest,
                         ::testing::Values(InteractiveCase{"Off", 0, "0"}, InteractiveCase{"On", 1, "1"},
                                           InteractiveCase{"Two", 2, "1"},
                                           InteractiveCase{"MinusOne", -1, "1"},
                                           InteractiveCase{"Largest", 2147483647, "1"},
                                           InteractiveCase{"Smallest", -2147483647 - 1, "1"}),
                         param_name);

using InteractiveTest = ModuleTest;

TEST_F(InteractiveTest, BeforeStartUpDoesNothing) {
    set_interactive(1);
    set_interactive(0);
    EXPECT_TRUE(device.trace().empty());
}

TEST_F(InteractiveTest, NodeThatFailedToOpenIsNeverWritten) {
    device.set_node(node::kFbStatus, NodeState::missing);
    init();
    device.clear_trace();
    set_interactive(1);
    EXPECT_TRUE(device.trace().empty());
}

TEST_F(InteractiveTest, FailedWriteIsLoggedEachTime) {
    device.set_node(node::kFbStatus, NodeState::refusing);
    init();
    device.clear_trace();
    set_interactive(0);
    set_interactive(0);
    const std::string line = error("Error writing to /sys/power/wait_for_fb_status\n");
    EXPECT_TRACE(device.rendered_trace(),
                 (Trace{write_failed(node::kFbStatus, "0"), line, write_failed(node::kFbStatus, "0"), line}));
}
