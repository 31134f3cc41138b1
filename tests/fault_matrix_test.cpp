// Every combination of states of the device's seven nodes, each start-up
// followed by interactive changes, hints and boosts; where the touch-boost
// node is missing, also every state of the hotplug node that replaces it.
// What is checked are the invariants that hold whatever the combination, not
// the expected traces.
#include <android/log.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/device_paths.h"
#include "tests/support/module_fixture.h"

using sim::Event;
using sim::NodeState;

namespace {

constexpr std::array kStates = {NodeState::present, NodeState::missing, NodeState::failing,
                                NodeState::zero_handle};
constexpr std::size_t kDeviceNodes = 7;

// The nodes the module keeps open from start-up on; every other node is
// opened, written and closed once per settings row.
const std::set<std::string> kKeptOpen = {node::kFbStatus, node::kTouchBoost, node::kHotplugTouchBoost,
                                         node::kLongTouchBoost};
const std::vector<std::string> kAllPaths = {
    node::kFbStatus,    node::kTouchBoost, node::kHotplugTouchBoost, node::kLongTouchBoost,
    node::kLaunchEvent, node::kMediaMode,  node::kBigPerf,           node::kLittlePerf};

// The report of a long-duration handle that is not open names no path.
constexpr std::string_view kLongDurationReport = "long long_duration_touch_boost fd ";
// Boosts after start-up: the interaction hint's and touch_boost's own.
constexpr int kBoosts = 2;
// Scenarios reported in full before a shard gives up.
constexpr int kFailuresShown = 5;

const char* state_name(NodeState state) {
    switch (state) {
        case NodeState::present: return "present";
        case NodeState::missing: return "missing";
        case NodeState::failing: return "failing";
        case NodeState::busy: return "busy";
        case NodeState::short_write: return "short_write";
        case NodeState::read_only: return "read_only";
        case NodeState::zero_handle: return "zero_handle";
    }
    return "?";
}

struct Scenario {
    int number = 0;
    std::array<NodeState, kDeviceNodes> device{};  // as FakeKernel::device_nodes() lists them
    NodeState hotplug = NodeState::missing;
};

// Scenario n gives device node i the state of base-4 digit i of n, and the
// hotplug node that of digit 7. The hotplug node is only looked at when the
// touch-boost node (device node 1) is missing; otherwise only its absence
// is a scenario of its own.
std::vector<Scenario> scenarios_with_fb_state(NodeState fb) {
    std::vector<Scenario> out;
    for (int number = 0; number < 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4; ++number) {
        Scenario s;
        s.number = number;
        int digits = number;
        for (NodeState& state : s.device) {
            state = kStates[static_cast<std::size_t>(digits % 4)];
            digits /= 4;
        }
        s.hotplug = kStates[static_cast<std::size_t>(digits)];
        if (s.device[0] == fb && (s.device[1] == NodeState::missing || s.hotplug == NodeState::missing)) {
            out.push_back(s);
        }
    }
    return out;
}

std::string describe(const Scenario& s) {
    std::string text = "scenario " + std::to_string(s.number) + ":";
    for (std::size_t i = 0; i < kDeviceNodes; ++i) {
        text += "\n  " + sim::FakeKernel::device_nodes()[i] + " " + state_name(s.device[i]);
    }
    return text + "\n  " + node::kHotplugTouchBoost + " " + state_name(s.hotplug);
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

bool is_error_line(const Event& e) { return e.kind == Event::Kind::log && e.arg == ANDROID_LOG_ERROR; }
bool failed(const Event& e) {
    return (e.kind == Event::Kind::open || e.kind == Event::Kind::write) && e.result < 0;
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
void check_failures_reported(const std::vector<Event>& trace, Checker& check) {
    std::map<std::string, int> failures;
    std::map<std::string, int> reports;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (failed(trace[i])) {
            ++failures[trace[i].path];
            std::size_t next = i + 1;
            while (next < trace.size() && trace[next].kind != Event::Kind::log) {
                ++next;
            }
            check.expect(
                next < trace.size() && is_error_line(trace[next]) && names(trace[next].bytes, trace[i].path),
                "failed " + sim::render(trace[i]) + " is not followed by an error line naming it");
        }
        if (is_error_line(trace[i])) {
            for (const std::string& path : kAllPaths) {
                reports[path] += names(trace[i].bytes, path) ? 1 : 0;
            }
        }
    }
    for (const std::string& path : kAllPaths) {
        check.expect(reports[path] == failures[path], path + ": " + std::to_string(failures[path]) +
                                                          " failed opens and writes, " +
                                                          std::to_string(reports[path]) + " error lines");
    }
}

// Error lines that name no node: only the long-duration report, once per
// boost when that node is not open, and never otherwise.
void check_other_error_lines(const std::vector<Event>& trace, bool long_duration_open, Checker& check) {
    int long_duration_reports = 0;
    for (const Event& e : trace) {
        if (!is_error_line(e) ||
            std::any_of(kAllPaths.begin(), kAllPaths.end(),
                        [&e](const std::string& path) { return names(e.bytes, path); })) {
            continue;
        }
        if (e.bytes.rfind(kLongDurationReport, 0) == 0) {
            ++long_duration_reports;
        } else {
            check.expect(false, "unexpected error line " + sim::render(e));
        }
    }
    check.expect(long_duration_reports == (long_duration_open ? 0 : kBoosts),
                 std::to_string(long_duration_reports) + " long-duration reports");
}

// Kept nodes: never closed. Row nodes: every handle that opened gets one
// write and is closed before the node is opened again.
void check_handle_lifetimes(const std::vector<Event>& trace, Checker& check) {
    std::map<std::string, std::vector<Event::Kind>> open_rows;
    for (const Event& e : trace) {
        const bool kept = kKeptOpen.count(e.path) != 0;
        if (e.kind == Event::Kind::close) {
            check.expect(!kept, "kept-open node closed: " + e.path);
        }
        if (kept ||
            (e.kind != Event::Kind::open && e.kind != Event::Kind::write && e.kind != Event::Kind::close)) {
            continue;
        }
        std::vector<Event::Kind>& row = open_rows[e.path];
        if (e.kind == Event::Kind::open) {
            check.expect(row.empty(), e.path + " opened again before its handle was closed");
            row.clear();
            if (e.result >= 0) {
                row.push_back(e.kind);
            }
        } else if (e.kind == Event::Kind::write) {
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
void PrintTo(NodeState state, std::ostream* os) { *os << state_name(state); }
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
        for (const auto& [path, fd] : kernel.open_handles()) {
            ::close(fd);
        }
    }

    std::vector<std::string> run(const Scenario& scenario);
};

std::vector<std::string> FaultMatrixTest::run(const Scenario& scenario) {
    for (std::size_t i = 0; i < kDeviceNodes; ++i) {
        kernel.set_node(sim::FakeKernel::device_nodes()[i], scenario.device[i]);
    }
    kernel.set_node(node::kHotplugTouchBoost, scenario.hotplug);
    const std::set<int> handles_before = process_handles();
    init();  // start-up always returns
    const std::vector<Event> start_up = kernel.trace();
    const std::multimap<std::string, int> kept = kernel.open_handles();
    const std::set<int> handles_after = process_handles();
    kernel.clear_trace();

    set_interactive(1);
    set_interactive(0);
    hint(POWER_HINT_INTERACTION);
    hint(POWER_HINT_VSYNC);
    boost(7);
    const std::vector<Event> operations = kernel.trace();

    Checker check;
    std::vector<Event> whole = start_up;
    whole.insert(whole.end(), operations.begin(), operations.end());
    check_failures_reported(whole, check);
    check_handle_lifetimes(whole, check);

    // Exactly the kept nodes that opened are held, one handle each, and the
    // process gained exactly their handles (a handle 0 has no file behind it).
    std::multimap<std::string, int> opened;
    for (const Event& e : start_up) {
        if (e.kind == Event::Kind::open && e.result >= 0 && kKeptOpen.count(e.path) != 0) {
            opened.emplace(e.path, static_cast<int>(e.result));
        }
    }
    check.expect(kept == opened,
                 "after start-up the device holds other handles than the kept ones that opened");
    check.expect(kernel.open_handles() == kept, "operations opened or closed handles");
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
    for (const Event& e : operations) {
        writes[e.path] += e.kind == Event::Kind::write ? 1 : 0;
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

// One shard per state of the frame-buffer node, so that ctest runs them side
// by side. POWER_FAULT_MATRIX_STRIDE=n runs every n-th scenario only (slow
// emulators); every other run covers all of them.
TEST_P(FaultMatrixTest, EveryCombinationKeepsTheInvariants) {
    int stride = 1;
    if (const char* text = std::getenv("POWER_FAULT_MATRIX_STRIDE"); text != nullptr) {
        std::from_chars(text, text + std::strlen(text), stride);
        stride = std::max(1, stride);
        // Neighbours differ in the touch-boost node's state first: an even
        // stride would keep hitting the same state.
        stride += stride % 2 == 0 ? 1 : 0;
    }
    const std::vector<Scenario> scenarios = scenarios_with_fb_state(GetParam());
    // The long-duration and the four row nodes, times three touch-boost
    // states plus four hotplug states behind a missing touch-boost node.
    ASSERT_EQ(scenarios.size(), 4u * 4 * 4 * 4 * 4 * (3 + 4));
    int failures = 0;
    int ran = 0;
    for (std::size_t i = 0; i < scenarios.size() && failures < kFailuresShown;
         i += static_cast<std::size_t>(stride)) {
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
    std::printf("%d scenarios\n", ran);
}

INSTANTIATE_TEST_SUITE_P(FrameBuffer, FaultMatrixTest, ::testing::ValuesIn(kStates),
                         [](const auto& test) { return std::string(state_name(test.param)); });
