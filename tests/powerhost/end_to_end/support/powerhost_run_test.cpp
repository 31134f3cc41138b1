// SPDX-License-Identifier: Apache-2.0
// The helpers the end-to-end tests compare and wait with, on inputs of their
// own: a comparison that cannot fail, or a wait that returns early, would
// let every test that uses it pass whatever powerhost does.
#include "tests/powerhost/end_to_end/support/powerhost_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace powerhost_test;

namespace {

TEST(HasLinesInOrderTest, EachLineWholeOnceAndInOrder) {
    const std::string text = "a\nb b\nc\n";
    EXPECT_TRUE(has_lines_in_order(text, {"a", "c"}));
    EXPECT_TRUE(has_lines_in_order(text, {}));
    EXPECT_FALSE(has_lines_in_order(text, {"a", "d"}));
    EXPECT_FALSE(has_lines_in_order(text, {"c", "a"}));
    EXPECT_FALSE(has_lines_in_order(text, {"b"}));
    EXPECT_FALSE(has_lines_in_order(text, {"a", "a"}));
}

// powerhost's layout: the trace's call numbers, the node table's padding,
// and a number that is neither.
const std::string kOutput =
    "device: simulated: 7 present, 1 missing\n"
    "\n"
    "trace: 2 file calls on /sys/power, in order\n"
    "  > init  [-e 1]\n"
    "   1  open /sys/power/a O_WRONLY -> fd\n"
    "  12  write /sys/power/a \"1  2\" 4 -> 4\n"
    "\n"
    "nodes: state, accepted writes, last value\n"
    "  /sys/power/a       present      1  \"1  2\"\n"
    "  /sys/power/long_b  missing     10  (never written)\n"
    "\n"
    "   3  lines outside the trace keep their numbers\n";

TEST(UnnumberedTest, OnlyTheTracesNumbersAndTheTablesPaddingGo) {
    const std::string rows =
        "nodes: state, accepted writes, last value\n"
        "/sys/power/a present 1 \"1  2\"\n"
        "/sys/power/long_b missing 10 (never written)\n"
        "\n"
        "   3  lines outside the trace keep their numbers\n";
    EXPECT_EQ(unpadded(kOutput),
              "device: simulated: 7 present, 1 missing\n"
              "\n"
              "trace: 2 file calls on /sys/power, in order\n"
              "  > init  [-e 1]\n"
              "   1  open /sys/power/a O_WRONLY -> fd\n"
              "  12  write /sys/power/a \"1  2\" 4 -> 4\n"
              "\n" +
                  rows);
    EXPECT_EQ(unnumbered(kOutput),
              "device: simulated: 7 present, 1 missing\n"
              "\n"
              "trace: 2 file calls on /sys/power, in order\n"
              "  > init  [-e 1]\n"
              "open /sys/power/a O_WRONLY -> fd\n"
              "write /sys/power/a \"1  2\" 4 -> 4\n"
              "\n" +
                  rows);
}

// The wait that holds a run up on its output must not say so of an output
// that fits the pipe.
TEST(LiveRunTest, AnOutputThatFitsThePipeNeverFillsIt) {
    RunSetup setup;
    setup.args = {"--version"};
    setup.out = Output::pipe;
    LiveRun live(setup);
    // Ended: all it writes is in the pipe.
    for (int waited_ms = 0; running(live.pid()) && waited_ms < 10000; waited_ms += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(running(live.pid()));
    EXPECT_FALSE(live.wait_for_full_output(20));
    EXPECT_EQ(live.finish().exit_code, 0);
}

}  // namespace
