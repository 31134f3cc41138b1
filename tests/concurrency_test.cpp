// SPDX-License-Identifier: Apache-2.0
// The module called from many service threads at once, after start-up: no
// call may lose, merge or tear another's writes, and the first log lines of
// the process may race while the tag's mask is not cached yet.
#include <algorithm>
#include <cstdint>
#include <latch>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "sim/trace_text.h"
#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"
#include "tests/support/trace_lines.h"

using sim::NodeState;

namespace {

constexpr int kThreads = 16;
constexpr int kTotalCalls = 100000;
constexpr int kCallsPerThread = kTotalCalls / kThreads;
static_assert(kCallsPerThread * kThreads == kTotalCalls);

// Boost values no hint produces (a hint boosts by 1), one per call.
std::uint32_t boost_value(int thread, int call) {
    return static_cast<std::uint32_t>(2 + thread * kCallsPerThread + call);
}

struct Calls {
    int on = 0;
    int off = 0;
    int interaction_hints = 0;
    int other_hints = 0;
    std::vector<std::uint32_t> boosts;

    Calls& operator+=(const Calls& other) {
        on += other.on;
        off += other.off;
        interaction_hints += other.interaction_hints;
        other_hints += other.other_hints;
        boosts.insert(boosts.end(), other.boosts.begin(), other.boosts.end());
        return *this;
    }
};

struct NodeWrites {
    int count = 0;
    int failed = 0;
    std::map<std::string, int> by_bytes;
};

std::map<std::string, NodeWrites> writes_by_node(const std::vector<sim::Call>& trace) {
    std::map<std::string, NodeWrites> writes;
    for (const sim::Call& e : trace) {
        if (e.kind == sim::Call::Kind::write) {
            NodeWrites& node = writes[e.path];
            ++node.count;
            node.failed += e.result < 0 ? 1 : 0;
            ++node.by_bytes[e.bytes];
        }
    }
    return writes;
}

int count_kind(const std::vector<sim::Call>& trace, sim::Call::Kind kind) {
    return static_cast<int>(
        std::count_if(trace.begin(), trace.end(), [kind](const sim::Call& e) { return e.kind == kind; }));
}

std::map<std::string, int> rendered_logs(const std::vector<sim::Call>& trace) {
    std::map<std::string, int> logs;
    for (const sim::Call& e : trace) {
        if (e.kind == sim::Call::Kind::log) {
            ++logs[sim::render(e)];
        }
    }
    return logs;
}

}  // namespace

class ConcurrencyTest : public ModuleTest {
protected:
    // Start-up's lines get a mask that is not kept, so the cache is still
    // empty when the threads start; theirs get one that is.
    void start_up() {
        device.set_mask(0x14, false);
        init();
        device.set_mask(0x14, true);
        device.clear_trace();
    }

    // kThreads service threads released together, each running a fixed mix
    // of every operation; returns the calls made.
    Calls run_threads() {
        std::latch start(kThreads);
        std::vector<Calls> per_thread(kThreads);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([this, t, &start, &per_thread] {
                start.arrive_and_wait();
                per_thread[static_cast<std::size_t>(t)] = run_thread(t);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return std::accumulate(per_thread.begin(), per_thread.end(), Calls{},
                               [](Calls sum, const Calls& c) { return sum += c; });
    }

    // A boost first: where it logs without a write, nothing orders the
    // threads' first reads of the mask cache.
    Calls run_thread(int thread) {
        Calls calls;
        for (int call = 0; call < kCallsPerThread; ++call) {
            switch (call % 4) {
                case 0:
                    boost(boost_value(thread, call));
                    calls.boosts.push_back(boost_value(thread, call));
                    break;
                case 1: {
                    const bool on = (call / 4) % 2 == 0;
                    set_interactive(on ? 1 : 0);
                    ++(on ? calls.on : calls.off);
                    break;
                }
                case 2:
                    hint(POWER_HINT_INTERACTION);
                    ++calls.interaction_hints;
                    break;
                default:
                    hint(call % 8 == 3 ? POWER_HINT_VSYNC : POWER_HINT_LAUNCH);
                    ++calls.other_hints;
                    break;
            }
        }
        return calls;
    }
};

namespace {

int total(const Calls& calls) {
    return calls.on + calls.off + calls.interaction_hints + calls.other_hints +
           static_cast<int>(calls.boosts.size());
}

int boosts(const Calls& calls) { return calls.interaction_hints + static_cast<int>(calls.boosts.size()); }

// The mask is asked for at least once, and at most once per thread: a thread
// sees its own store.
void expect_mask_asked_once_per_thread_at_most(const std::vector<sim::Call>& trace) {
    const int masks = count_kind(trace, sim::Call::Kind::mask);
    EXPECT_GE(masks, 1);
    EXPECT_LE(masks, kThreads);
}

void expect_no_open_or_close(const std::vector<sim::Call>& trace) {
    EXPECT_EQ(count_kind(trace, sim::Call::Kind::open), 0);
    EXPECT_EQ(count_kind(trace, sim::Call::Kind::close), 0);
}

}  // namespace

TEST_F(ConcurrencyTest, FirstLinesOfEveryThreadRaceForTheMask) {
    // Neither touch-boost node opens: every boost only logs, so the threads'
    // first lines meet the empty cache with nothing between them.
    device.set_node(node::kFbStatus, NodeState::refusing);
    device.set_node(node::kTouchBoost, NodeState::missing);
    device.set_node(node::kLongTouchBoost, NodeState::missing);
    start_up();
    const Calls calls = run_threads();
    ASSERT_EQ(total(calls), kTotalCalls);

    const std::vector<sim::Call> trace = device.trace();
    const auto writes = writes_by_node(trace);
    EXPECT_EQ(writes.size(), 1u);
    const NodeWrites& fb = writes.at(node::kFbStatus);
    EXPECT_EQ(fb.count, calls.on + calls.off);
    EXPECT_EQ(fb.failed, fb.count);
    EXPECT_EQ(fb.by_bytes, (std::map<std::string, int>{{"0", calls.off}, {"1", calls.on}}));
    EXPECT_EQ(rendered_logs(trace),
              (std::map<std::string, int>{
                  {lines::error("Error writing to /sys/power/wait_for_fb_status\n"), calls.on + calls.off},
                  {lines::error("long long_duration_touch_boost fd -1"), boosts(calls)}}));
    expect_mask_asked_once_per_thread_at_most(trace);
    expect_no_open_or_close(trace);
}

TEST_F(ConcurrencyTest, EveryCallsWritesArriveWholeAndOnce) {
    // Failing writes on the frame-buffer and long-duration nodes make every
    // operation but the other hints log a line too.
    device.set_node(node::kFbStatus, NodeState::refusing);
    device.set_node(node::kLongTouchBoost, NodeState::refusing);
    start_up();
    const Calls calls = run_threads();
    ASSERT_EQ(total(calls), kTotalCalls);

    const std::vector<sim::Call> trace = device.trace();
    const auto writes = writes_by_node(trace);
    EXPECT_EQ(writes.size(), 3u);
    const NodeWrites& fb = writes.at(node::kFbStatus);
    EXPECT_EQ(fb.count, calls.on + calls.off);
    EXPECT_EQ(fb.failed, fb.count);
    EXPECT_EQ(fb.by_bytes, (std::map<std::string, int>{{"0", calls.off}, {"1", calls.on}}));
    // Each boost value is unique: a buffer shared between calls would show
    // up as a value missing, doubled or mixed with another.
    for (const char* path : {node::kTouchBoost, node::kLongTouchBoost}) {
        SCOPED_TRACE(path);
        const NodeWrites& node = writes.at(path);
        EXPECT_EQ(node.count, boosts(calls));
        EXPECT_EQ(node.by_bytes.at(lines::boost_bytes("1\n")), calls.interaction_hints);
        for (const std::uint32_t value : calls.boosts) {
            const auto it = node.by_bytes.find(lines::boost_bytes(std::to_string(value) + "\n"));
            ASSERT_TRUE(it != node.by_bytes.end() && it->second == 1) << "boost " << value;
        }
    }
    EXPECT_EQ(writes.at(node::kTouchBoost).failed, 0);
    EXPECT_EQ(writes.at(node::kLongTouchBoost).failed, boosts(calls));
    EXPECT_EQ(device.nodes().at(node::kTouchBoost).writes, static_cast<std::size_t>(boosts(calls)));

    EXPECT_EQ(rendered_logs(trace),
              (std::map<std::string, int>{
                  {lines::error("Error writing to /sys/power/wait_for_fb_status\n"), calls.on + calls.off},
                  {lines::error("Error writing to /sys/power/loadsteer/long_duration_touch_boost error:-1\n"),
                   boosts(calls)}}));
    expect_mask_asked_once_per_thread_at_most(trace);
    expect_no_open_or_close(trace);
    EXPECT_EQ(device.open_handles().size(), 3u);
}
