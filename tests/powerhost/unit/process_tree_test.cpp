// SPDX-License-Identifier: Apache-2.0
// The bound on the rounds that end the module's processes, on a clock of
// the test's own: they give up after kMostEndRounds or kMostEndNs, whichever
// comes first, and the run says so. The end-to-end chain meets the round
// bound (hostile_module_test.cpp); rounds slow enough to meet the time bound
// first are made here, where no machine's speed decides which bound it is.
#include "tools/powerhost/process_tree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/param_name.h"
#include "tools/powerhost/exit_codes.h"
#include "tools/powerhost/verdict.h"

using namespace powerhost;

namespace {

constexpr std::int64_t kBegan = 1000000000000;

struct RoundsCase {
    const char* name;
    std::int64_t round_ns;  // what each round takes on the test's clock
    int chain;              // rounds that find a process come back
    bool all_ended;
    int rounds;
    friend std::ostream& operator<<(std::ostream& os, const RoundsCase& c) { return os << c.name; }
};

class RoundsTest : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(RoundsTest, EndAtTheFirstBoundMet) {
    const RoundsCase& c = GetParam();
    std::int64_t clock = kBegan;
    int found = 0;
    const Rounds rounds{[&clock] { return clock; },
                        [&](std::int64_t deadline) {
                            EXPECT_EQ(deadline, kBegan + kMostEndNs);
                            clock += c.round_ns;
                            return found++ < c.chain;
                        },
                        [&found, &c] { return found < c.chain; }};
    const TreeEnd end = end_in_rounds(kBegan, rounds);
    EXPECT_EQ(end.all_ended, c.all_ended);
    EXPECT_EQ(end.rounds, c.rounds);
    EXPECT_EQ(end.elapsed_ns, clock - kBegan);
}

// Rounds of 30 ms meet 2 s in 67 rounds, before the round bound; of 1 ms, 100
// rounds in 0.1 s meet the round bound first.
constexpr std::int64_t kSlow = 30000000;
constexpr int kSlowRounds = static_cast<int>((kMostEndNs + kSlow - 1) / kSlow);
static_assert(kSlowRounds < kMostEndRounds, "slow rounds meet the time bound first");
constexpr std::int64_t kQuick = 1000000;
static_assert(kQuick * kMostEndRounds < kMostEndNs, "quick rounds meet the round bound first");

INSTANTIATE_TEST_SUITE_P(
    Bounds, RoundsTest,
    ::testing::Values(RoundsCase{"SlowRoundsMeetTheTimeBoundFirst", kSlow, INT_MAX, false, kSlowRounds},
                      RoundsCase{"QuickRoundsMeetTheRoundBoundFirst", kQuick, INT_MAX, false, kMostEndRounds},
                      RoundsCase{"AChainEndedInTimeIsAllEnded", kSlow, 5, true, 5},
                      // The last round ended the last of them: none came back after it.
                      RoundsCase{"AChainEndedByTheLastRoundIsAllEnded", kQuick, kMostEndRounds, true,
                                 kMostEndRounds}),
    param_name);

TEST(RoundsTest, TheTimeBoundMetIsTold) {
    // As the chain's run tells the round bound: the rounds and the time.
    std::int64_t clock = kBegan;
    const TreeEnd end = end_in_rounds(kBegan, {[&clock] { return clock; },
                                               [&clock](std::int64_t) {
                                                   clock += kSlow;
                                                   return true;
                                               },
                                               [] { return true; }});
    RunEnd run;
    run.how = RunEnd::How::exited;
    run.stage = StageFrame{Stage::exiting, 0};
    run.outcome = OutcomeFrame{Ending::done, {}};
    run.processes = end;
    Options options;
    options.events = {"boost 1"};
    const Verdict verdict = judge(run, read_script(options), "m.so", 0);
    EXPECT_EQ(verdict.exit_code, kExitLeftRunning);
    // 2 s is kMostEndNs, as docs/powerhost.md gives it.
    EXPECT_EQ(verdict.message, "the module's processes could not all be ended: some still ran after " +
                                   std::to_string(kSlowRounds) + " rounds in 2.0 s");
}

}  // namespace
