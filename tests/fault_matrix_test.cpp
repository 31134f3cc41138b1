// SPDX-License-Identifier: Apache-2.0
// Combinations of states of every node of the device table, each start-up
// followed by interactive changes, hints and boosts. The states are the
// table's, less those kLeftOut names with the reason; the hotplug node, which
// stands in for the touch-boost node, varies only where that node is missing.
// All combinations are too many for every run: a run takes an even sample of
// about kScenariosPerRun, which holds every combination of the kept-open
// nodes' states, every combination of the other nodes' states, and every pair
// of two nodes' states (SampleTest checks that it does). What is checked are
// the invariants that hold whatever the combination, not the expected traces.
#include <android/log.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/table_nodes.h"
#include "sim/trace_text.h"
#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"

using sim::Call;
using sim::NodeState;

namespace {

// States that the module cannot tell from one that is combined.
struct LeftOut {
    NodeState state;
    const char* why;
};
constexpr LeftOut kLeftOut[] = {
    {NodeState::busy, "the module sees refusing's -1; only errno differs, which it never reads"},
};

// About this many scenarios a run; POWER_FAULT_MATRIX_STRIDE=n takes every
// n-th of them (slow emulators, the sanitizers' whole run).
constexpr std::size_t kScenariosPerRun = 30000;

// The nodes the module keeps open from start-up on; every other node is
// opened, written and closed once per settings row.
const std::set<std::string> kKeptOpen = {node::kFbStatus, node::kTouchBoost, node::kHotplugTouchBoost,
                                         node::kLongTouchBoost};
const std::vector<std::string> kAllPaths = [] {
    std::vector<std::string> paths;
    for (const node::Named& n : node::kAll) {
        paths.emplace_back(n.path);
    }
    return paths;
}();

// The report of a long-duration handle that is not open names no path.
constexpr std::string_view kLongDurationLine = "long long_duration_touch_boost fd ";
// Boosts after start-up: the interaction hint's and touch_boost's own.
constexpr int kBoosts = 2;
// Scenarios reported in full before a shard gives up.
constexpr int kFailuresShown = 5;

std::string_view word(NodeState state) { return sim::state_word(state); }

std::size_t table_index(std::string_view path) {
    const auto* it = std::find_if(std::begin(sim::kNodeTable), std::end(sim::kNodeTable),
                                  [path](const sim::TableNode& n) { return n.path == path; });
    return static_cast<std::size_t>(it - std::begin(sim::kNodeTable));
}

// The scenarios' numbering: one digit per node of the table, in its order,
// but the stand-in shares the digit of the node it stands in for: that digit
// runs through the other node's states with the stand-in missing, then
// through the stand-in's states with the other node missing.
struct Matrix {
    std::vector<NodeState> states;     // combined, in the table's order
    std::vector<NodeState> existing;   // of those, the ones where a node exists
    std::size_t replaced = 0;          // table index of the node the stand-in replaces
    std::size_t stand_in = 0;          // table index of the hotplug node
    std::vector<std::size_t> nodes;    // the node of each digit
    std::vector<std::size_t> radices;  // of each digit
    std::size_t size = 1;              // every combination

    Matrix() {
        for (const NodeState state : sim::kStates) {
            if (std::none_of(std::begin(kLeftOut), std::end(kLeftOut),
                             [state](const LeftOut& l) { return l.state == state; })) {
                states.push_back(state);
                if (state != NodeState::missing) {
                    existing.push_back(state);
                }
            }
        }
        for (const auto& [path, state] : sim::kHotplugVariant) {
            (state == NodeState::missing ? replaced : stand_in) = table_index(path);
        }
        for (std::size_t node = 0; node < std::size(sim::kNodeTable); ++node) {
            if (node != stand_in) {
                nodes.push_back(node);
                radices.push_back(node == replaced ? existing.size() + states.size() : states.size());
                size *= radices.back();
            }
        }
    }
};

const Matrix& matrix() {
    static const Matrix m;
    return m;
}

struct Scenario {
    std::size_t number = 0;
    std::vector<std::size_t> digits;
    std::vector<NodeState> device;  // each table node's state, in the table's order
};

Scenario scenario(std::size_t number) {
    const Matrix& m = matrix();
    Scenario s;
    s.number = number;
    s.device.assign(std::size(sim::kNodeTable), NodeState::missing);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        const std::size_t digit = number % m.radices[i];
        number /= m.radices[i];
        s.digits.push_back(digit);
        if (m.nodes[i] != m.replaced) {
            s.device[m.nodes[i]] = m.states[digit];
        } else if (digit < m.existing.size()) {
            s.device[m.replaced] = m.existing[digit];
        } else {
            s.device[m.stand_in] = m.states[digit - m.existing.size()];
        }
    }
    return s;
}

// Every step-th scenario, the step prime to every radix: then the sample
// runs through every value of each digit, and of each run of digits, evenly.
std::vector<Scenario> sample() {
    std::size_t stride = 1;
    if (const char* text = std::getenv("POWER_FAULT_MATRIX_STRIDE"); text != nullptr) {
        std::from_chars(text, text + std::strlen(text), stride);
        stride = std::max<std::size_t>(1, stride);
    }
    const Matrix& m = matrix();
    std::size_t step = (m.size + kScenariosPerRun - 1) / kScenariosPerRun * stride;
    while (std::any_of(m.radices.begin(), m.radices.end(),
                       [step](std::size_t radix) { return std::gcd(step, radix) != 1; })) {
        ++step;
    }
    std::vector<Scenario> scenarios;
    for (std::size_t number = 0; number < m.size; number += step) {
        scenarios.push_back(scenario(number));
    }
    return scenarios;
}

std::string describe(const Scenario& s) {
    std::string text = "scenario " + std::to_string(s.number) + " of " + std::to_string(matrix().size) + ":";
    for (std::size_t i = 0; i < s.device.size(); ++i) {
        text += "\n  " + std::string(sim::kNodeTable[i].path) + " " + std::string(word(s.device[i]));
    }
    return text;
}

bool names(std::string_view text, std::string_view path) {
    for (std::size_t at = text.find(path); at != std::string_view::npos; at = text.find(path, at + 1)) {
        const std::size_t end = at + path.size();
        if (end == text.size() || text[end] == ' ' || text[end] == '\n') {
            return true;
        }
    }
    return false;
}

bool is_error_line(const Call& e) { return e.kind == Call::Kind::log && e.arg == ANDROID_LOG_ERROR; }
bool failed(const Call& e) {
    return (e.kind == Call::Kind::open || e.kind == Call::Kind::write) && e.result < 0;
}

// The process's open file handles, as /proc lists them.
std::set<int> process_handles() {
    std::set<int> handles;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return handles;
    }
    const int own = dirfd(dir);
    // readdir_r is deprecated; this stream is this thread's own.
    // cppcheck-suppress readdirCalled
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc() && fd != own) {
            handles.insert(fd);
        }
    }
    closedir(dir);
    return handles;
}

class Checker {
public:
    void expect(bool holds, const std::string& what) {
        if (!holds) {
            violations_.push_back(what);
        }
    }
    const std::vector<std::string>& violations() const { return violations_; }

private:
    std::vector<std::string> violations_;
};

// Each failed open or write is followed by one error line naming its node,
// and no other error line names a node.
void check_failures_logged(const std::vector<Call>& trace, Checker& check) {
    std::map<std::string, int> failures;
    std::map<std::string, int> error_lines;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (failed(trace[i])) {
            ++failures[trace[i].path];
            std::size_t next = i + 1;
            while (next < trace.size() && trace[next].kind != Call::Kind::log) {
                ++next;
            }
            check.expect(
                next < trace.size() && is_error_line(trace[next]) && names(trace[next].bytes, trace[i].path),
                "failed " + sim::render(trace[i]) + " is not followed by an error line naming it");
        }
        if (is_error_line(trace[i])) {
            for (const std::string& path : kAllPaths) {
                error_lines[path] += names(trace[i].bytes, path) ? 1 : 0;
            }
        }
    }
    for (const std::string& path : kAllPaths) {
        check.expect(error_lines[path] == failures[path],
                     path + ": " + std::to_string(failures[path]) + " failed opens and writes, " +
                         std::to_string(error_lines[path]) + " error lines");
    }
}

// Error lines that name no node: only the long-duration line, once per
// boost when that node is not open, and never otherwise.
void check_other_error_lines(const std::vector<Call>& trace, bool long_duration_open, Checker& check) {
    int long_duration_lines = 0;
    for (const Call& e : trace) {
        if (!is_error_line(e) ||
            std::any_of(kAllPaths.begin(), kAllPaths.end(),
                        [&e](const std::string& path) { return names(e.bytes, path); })) {
            continue;
        }
        if (e.bytes.rfind(kLongDurationLine, 0) == 0) {
            ++long_duration_lines;
        } else {
            check.expect(false, "unexpected error line " + sim::render(e));
        }
    }
    check.expect(long_duration_lines == (long_duration_open ? 0 : kBoosts),
                 std::to_string(long_duration_lines) + " long-duration lines");
}

// Kept nodes: never closed. Row nodes: every handle that opened gets one
// write and is closed before the node is opened again.
void check_handle_lifetimes(const std::vector<Call>& trace, Checker& check) {
    std::map<std::string, std::vector<Call::Kind>> open_rows;
    for (const Call& e : trace) {
        const bool kept = kKeptOpen.count(e.path) != 0;
        if (e.kind == Call::Kind::close) {
            check.expect(!kept, "kept-open node closed: " + e.path);
        }
        if (kept ||
            (e.kind != Call::Kind::open && e.kind != Call::Kind::write && e.kind != Call::Kind::close)) {
            continue;
        }
        std::vector<Call::Kind>& row = open_rows[e.path];
        if (e.kind == Call::Kind::open) {
            check.expect(row.empty(), e.path + " opened again before its handle was closed");
            row.clear();
            if (e.result >= 0) {
                row.push_back(e.kind);
            }
        } else if (e.kind == Call::Kind::write) {
            check.expect(row.size() == 1, e.path + " written other than once after its open");
            row.push_back(e.kind);
        } else {
            check.expect(row.size() == 2, e.path + " closed without exactly one write");
            row.clear();
        }
    }
    for (const auto& [path, row] : open_rows) {
        check.expect(row.empty(), "per-row handle of " + path + " never closed");
    }
}

}  // namespace

namespace sim {
// Names the shards in ctest's list.
void PrintTo(NodeState state, std::ostream* os) { *os << word(state); }
}  // namespace sim

class FaultMatrixTest : public ModuleTest, public ::testing::WithParamInterface<NodeState> {
protected:
    // A fresh module for the next scenario, as a fresh service would load it.
    void reload() {
        TearDown();
        handle = nullptr;
        hmi = nullptr;
        SetUp();
    }

    // Plays the service's end: the module never closes its kept handles.
    void close_kept_handles() {
        for (const auto& [path, fd] : device.open_handles()) {
            ::close(fd);
        }
    }

    std::vector<std::string> run(const Scenario& scenario);
};

std::vector<std::string> FaultMatrixTest::run(const Scenario& scenario) {
    for (std::size_t i = 0; i < scenario.device.size(); ++i) {
        device.set_node(sim::kNodeTable[i].path, scenario.device[i]);
    }
    const std::set<int> handles_before = process_handles();
    init();  // start-up always returns
    const std::vector<Call> start_up = device.trace();
    const std::multimap<std::string, int> kept = device.open_handles();
    const std::set<int> handles_after = process_handles();
    device.clear_trace();

    set_interactive(1);
    set_interactive(0);
    hint(POWER_HINT_INTERACTION);
    hint(POWER_HINT_VSYNC);
    boost(7);
    const std::vector<Call> operations = device.trace();

    Checker check;
    std::vector<Call> whole = start_up;
    whole.insert(whole.end(), operations.begin(), operations.end());
    check_failures_logged(whole, check);
    check_handle_lifetimes(whole, check);

    // Exactly the kept nodes that opened are held, one handle each, and the
    // process gained exactly their handles (a handle 0 has no file behind it).
    std::multimap<std::string, int> opened;
    for (const Call& e : start_up) {
        if (e.kind == Call::Kind::open && e.result >= 0 && kKeptOpen.count(e.path) != 0) {
            opened.emplace(e.path, static_cast<int>(e.result));
        }
    }
    check.expect(kept == opened,
                 "after start-up the device holds other handles than the kept ones that opened");
    check.expect(device.open_handles() == kept, "operations opened or closed handles");
    std::set<int> gained;
    for (const int fd : handles_after) {
        if (handles_before.count(fd) == 0) {
            gained.insert(fd);
        }
    }
    std::set<int> expected_gain;
    for (const auto& [path, fd] : kept) {
        if (fd != 0) {
            expected_gain.insert(fd);
        }
    }
    check.expect(gained == expected_gain, "the process gained " + std::to_string(gained.size()) +
                                              " handles, the kept nodes that opened hold " +
                                              std::to_string(expected_gain.size()));
    check.expect(std::includes(handles_after.begin(), handles_after.end(), handles_before.begin(),
                               handles_before.end()),
                 "start-up closed a handle it did not open");

    // A kept node that did not open, or opened as handle 0, is never written;
    // one that did gets every write meant for it.
    std::map<std::string, int> writes;
    for (const Call& e : operations) {
        writes[e.path] += e.kind == Call::Kind::write ? 1 : 0;
    }
    const auto usable = [&kept](const char* path) {
        const auto it = kept.find(path);
        return it != kept.end() && it->second > 0;
    };
    const std::pair<const char*, int> aimed[] = {{node::kFbStatus, 2},
                                                 {node::kTouchBoost, kBoosts},
                                                 {node::kHotplugTouchBoost, kBoosts},
                                                 {node::kLongTouchBoost, kBoosts}};
    for (const auto& [path, count] : aimed) {
        const int expected = usable(path) ? count : 0;
        check.expect(writes[path] == expected, std::string(path) + " written " +
                                                   std::to_string(writes[path]) +
                                                   " times after start-up, not " + std::to_string(expected));
    }
    check_other_error_lines(whole, usable(node::kLongTouchBoost), check);

    close_kept_handles();
    return check.violations();
}

// One shard per state of the first node of the table, the frame-buffer
// node, so that ctest runs them side by side.
TEST_P(FaultMatrixTest, EveryCombinationKeepsTheInvariants) {
    std::vector<Scenario> scenarios = sample();
    std::erase_if(scenarios, [](const Scenario& s) { return s.device[0] != GetParam(); });
    ASSERT_FALSE(scenarios.empty());
    int failures = 0;
    int ran = 0;
    for (std::size_t i = 0; i < scenarios.size() && failures < kFailuresShown; ++i) {
        if (ran++ > 0) {
            reload();
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::vector<std::string> violations = run(scenarios[i]);
        if (!violations.empty()) {
            ++failures;
            std::string text = describe(scenarios[i]);
            for (const std::string& v : violations) {
                text += "\n  - " + v;
            }
            ADD_FAILURE() << text;
        }
    }
    std::printf("%d of %zu scenarios\n", ran, matrix().size);
}

// gtest takes letters, digits and _ in a name.
INSTANTIATE_TEST_SUITE_P(FrameBuffer, FaultMatrixTest, ::testing::ValuesIn(matrix().states),
                         [](const auto& test) {
                             std::string name(word(test.param));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The sample holds what the file's head says it does, with the stride in force.
TEST(SampleTest, HoldsEveryCombinationOfEachSideAndEveryPair) {
    const Matrix& m = matrix();
    const std::vector<Scenario> scenarios = sample();
    std::vector<std::size_t> kept;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        (kKeptOpen.count(std::string(sim::kNodeTable[m.nodes[i]].path)) != 0 ? kept : rows).push_back(i);
    }
    const auto combinations = [&m](const std::vector<std::size_t>& digits) {
        return std::accumulate(digits.begin(), digits.end(), std::size_t{1},
                               [&m](std::size_t n, std::size_t d) { return n * m.radices[d]; });
    };
    const auto seen = [&scenarios](const std::vector<std::size_t>& digits) {
        std::set<std::vector<std::size_t>> values;
        for (const Scenario& s : scenarios) {
            std::vector<std::size_t> value(digits.size());
            std::transform(digits.begin(), digits.end(), value.begin(),
                           [&s](std::size_t d) { return s.digits[d]; });
            values.insert(value);
        }
        return values.size();
    };
    EXPECT_EQ(seen(kept), combinations(kept)) << "kept-open nodes";
    EXPECT_EQ(seen(rows), combinations(rows)) << "per-row nodes";
    for (std::size_t a = 0; a < m.nodes.size(); ++a) {
        for (std::size_t b = a + 1; b < m.nodes.size(); ++b) {
            EXPECT_EQ(seen({a, b}), combinations({a, b}))
                << sim::kNodeTable[m.nodes[a]].path << " with " << sim::kNodeTable[m.nodes[b]].path;
        }
    }
    std::printf("%zu of %zu scenarios\n", scenarios.size(), m.size);
    for (const LeftOut& left_out : kLeftOut) {
        std::printf("left out: %.*s: %s\n", static_cast<int>(word(left_out.state).size()),
                    word(left_out.state).data(), left_out.why);
    }
}
