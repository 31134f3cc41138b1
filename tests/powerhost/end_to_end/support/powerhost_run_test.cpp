// SPDX-License-Identifier: Apache-2.0
// The helpers the end-to-end tests compare and wait with, on inputs of their
// own: a comparison that cannot fail, or a wait that returns early, would
// let every test that uses it pass whatever powerhost does.
#include "tests/powerhost/end_to_end/support/powerhost_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
    ASSERT_TRUE(ends_within(live.pid(), 10000));
    EXPECT_FALSE(live.wait_for_full_output(20));
    EXPECT_EQ(live.finish().exit_code, 0);
}

// The wait for a text sees what the run wrote last, and gives up when the
// run has ended without it.
TEST(LiveRunTest, AWaitForTextSeesTheLastWordsAndNoMore) {
    RunSetup setup;
    setup.args = {"--version"};
    LiveRun live(setup);
    EXPECT_FALSE(live.wait_for("not a word of it", false, 10000));
    EXPECT_FALSE(running(live.pid()));
    EXPECT_TRUE(live.wait_for("powerhost", false, 0));
    EXPECT_EQ(live.finish().exit_code, 0);
}

// A process of this program's own that sleeps, spins, or sleeps a tenth of
// a millisecond at a time, until it is killed.
enum class Child { sleeps, spins, polls };

pid_t child_that(Child does) {
    const pid_t child = fork();
    if (child == 0) {
        for (volatile bool forever = true; forever;) {
            if (does == Child::sleeps) {
                pause();
            } else if (does == Child::polls) {
                const timespec pause{0, 100000};
                nanosleep(&pause, nullptr);
            }
        }
        _exit(0);
    }
    return child;
}

TEST(ProcessWatchTest, AnEndIsWaitedForAndALifeIsNot) {
    const pid_t child = child_that(Child::sleeps);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(running(child));
    EXPECT_FALSE(ends_within(child, 50));
    kill(child, SIGKILL);
    // A zombie has ended, reaped or not.
    EXPECT_TRUE(ends_within(child, 10000));
    EXPECT_FALSE(running(child));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(running(child));
    EXPECT_TRUE(ends_within(child, 0));
}

TEST(ProcessWatchTest, AWaitIsToldFromASpinAndAPoll) {
    const pid_t children[] = {child_that(Child::sleeps), child_that(Child::spins), child_that(Child::polls)};
    std::vector<CpuWatch> watches;
    for (const pid_t child : children) {
        ASSERT_GT(child, 0);
        watches.emplace_back(child);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> spun(watches.size());
    std::transform(watches.begin(), watches.end(), spun.begin(),
                   [](const CpuWatch& watch) { return watch.spun(); });
    for (const pid_t child : children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(spun[0], "");
    EXPECT_NE(spun[1], "");
    EXPECT_NE(spun[2], "");
}

}  // namespace
