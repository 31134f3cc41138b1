// SPDX-License-Identifier: Apache-2.0
// The trace comparison that every trace test relies on: a trace passes only
// when it is the expected one, line for line and no longer nor shorter, and
// a failure names the first line that differs.
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const lines::Trace kTrace = {"open A", "write A", "close A"};

struct Differing {
    const char* name;
    lines::Trace actual;
    std::string says;  // the start of the failure message
};

TEST(SameTraceTest, OnlyTheSameTracePasses) {
    EXPECT_TRUE(same_trace(kTrace, kTrace));
    EXPECT_TRUE(same_trace({}, {}));
    const Differing cases[] = {
        {"a line more",
         {"open A", "write A", "close A", "open B"},
         "traces differ at line 4 (actual 4 lines, expected 3)\n  actual:   open B\n  expected: <end of "
         "trace>\n"},
        {"a line less",
         {"open A", "write A"},
         "traces differ at line 3 (actual 2 lines, expected 3)\n  actual:   <end of trace>\n  expected: "
         "close A\n"},
        {"empty", {}, "traces differ at line 1 (actual 0 lines, expected 3)\n"},
        {"a line other",
         {"open A", "write B", "close A"},
         "traces differ at line 2 (actual 3 lines, expected 3)\n  actual:   write B\n  expected: write A\n"},
    };
    for (const Differing& c : cases) {
        const ::testing::AssertionResult result = same_trace(c.actual, kTrace);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(std::string(result.message()).substr(0, c.says.size()), c.says) << c.name;
    }
}

}  // namespace
