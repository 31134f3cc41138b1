// SPDX-License-Identifier: Apache-2.0
// No operation of the module allocates: calls of malloc and its friends are
// counted around start-up and around many runs of every operation, on the
// /dev/null device. With log lines printed, the platform log library may
// allocate on its own; then the calls made straight from the module's code
// must still be none. Needs root; skips otherwise.
#include <android/log.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hardware/power.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "bench/allocation_hooks.h"
#include "bench/module_copy.h"
#include "bench/null_device.h"
#include "tests/support/param_name.h"

namespace {

using bench::Module;

constexpr int kBoosts = 1'000'000;
constexpr int kOtherRuns = 100'000;
constexpr int kLoggedBoosts = 1'000;

struct Range {
    std::uintptr_t inside;
    std::uintptr_t begin = UINTPTR_MAX;
    std::uintptr_t end = 0;
};

int find_object(dl_phdr_info* object, std::size_t, void* data) {
    Range& range = *static_cast<Range*>(data);
    Range found{range.inside};
    bool holds = false;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        holds = holds || (range.inside >= begin && range.inside < end);
        found.begin = std::min(found.begin, begin);
        found.end = std::max(found.end, end);
    }
    if (holds) {
        range = found;
    }
    return holds ? 1 : 0;
}

// Calls made from anywhere in the module copy's mapping count as its own.
void watch(const Module& module) {
    Range range{reinterpret_cast<std::uintptr_t>(module.hmi)};
    dl_iterate_phdr(find_object, &range);
    const auto code = reinterpret_cast<std::uintptr_t>(module.touch_boost);
    ASSERT_TRUE(code >= range.begin && code < range.end)
        << "the module's code lies outside its watched range";
    allocation_watch(range.begin, range.end);
}

// What a loaded module binds these names to must be the counting versions.
void expect_hooks_bound() {
    const std::pair<const char*, void*> hooks[] = {
        {"malloc", reinterpret_cast<void*>(&malloc)},
        {"calloc", reinterpret_cast<void*>(&calloc)},
        {"realloc", reinterpret_cast<void*>(&realloc)},
        {"free", reinterpret_cast<void*>(&free)},
        {"posix_memalign", reinterpret_cast<void*>(&posix_memalign)},
        {"aligned_alloc", reinterpret_cast<void*>(&aligned_alloc)},
    };
    for (const auto& [name, counting] : hooks) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), counting) << name << " is not the counting version";
    }
}

template <typename Work>
allocation_count count_calls(Work work) {
    allocation_counting_start();
    work();
    return allocation_counting_stop();
}

// Log lines go to stderr; keep a million of them out of the test's output.
class QuietStderr {
public:
    QuietStderr() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

void report(const std::string& window, allocation_count count) {
    std::printf("%-44s %8lu calls, %lu from the module\n", window.c_str(), count.calls, count.from_watched);
}

// The log lines masked, or printed: then the log library may allocate for a
// line it prints (the first line of the process sets up the C library's time
// zone), so a window with a line counts only the calls made from the
// module's code. A window without a line may allocate nothing at all.
struct LogCase {
    const char* name;
    android_LogPriority minimum;
    const char* lines;    // as the windows' names say it
    int unusable_boosts;  // each reaches the long-duration error line
    friend std::ostream& operator<<(std::ostream& os, const LogCase& c) { return os << c.name; }
};

class AllocationTest : public ::testing::TestWithParam<LogCase> {
protected:
    void SetUp() override {
        expect_hooks_bound();
        if (const std::string why = bench::enter_null_device(); !why.empty()) {
            GTEST_SKIP() << "no private /sys/power: " << why;
        }
        ASSERT_EQ(bench::load_module_copy(unboosted), "");
        ASSERT_EQ(bench::load_module_copy(boosted), "");
    }

    // Starts `unboosted` without the touch-boost nodes, then adds them and
    // starts `boosted`; counts each start-up.
    void start_both(allocation_count& unboosted_start, allocation_count& boosted_start) {
        QuietStderr quiet;
        watch(unboosted);
        unboosted_start = count_calls([&] { unboosted.init(); });
        ASSERT_EQ(bench::add_boost_nodes(), "");
        watch(boosted);
        boosted_start = count_calls([&] { boosted.init(); });
    }

    allocation_count boosts() {
        watch(boosted);
        return count_calls([&] {
            for (int i = 0; i < kBoosts; ++i) {
                boosted.touch_boost(1);
            }
        });
    }

    allocation_count other_operations() {
        watch(boosted);
        power_module_t* hmi = boosted.hmi;
        return count_calls([&] {
            for (int i = 0; i < kOtherRuns; ++i) {
                hmi->setInteractive(hmi, i & 1);
                hmi->powerHint(hmi, POWER_HINT_INTERACTION, nullptr);
                hmi->powerHint(hmi, POWER_HINT_VSYNC, nullptr);
                boosted.touch_boost(static_cast<std::uint32_t>(i) * 4099u);
            }
        });
    }

    allocation_count unusable_boosts(int runs) {
        QuietStderr quiet;
        watch(unboosted);
        return count_calls([&] {
            for (int i = 0; i < runs; ++i) {
                unboosted.touch_boost(1);
            }
        });
    }

    Module unboosted;
    Module boosted;
};

TEST_P(AllocationTest, NoneFromTheModuleAndNoneWhereNothingPrints) {
    const LogCase& c = GetParam();
    __android_log_set_minimum_priority(c.minimum);
    const bool printed = c.minimum != ANDROID_LOG_SILENT;
    const auto counted = [printed](allocation_count count) {
        return printed ? count.from_watched : count.calls;
    };
    const std::string lines = c.lines;

    allocation_count unboosted_start{};
    allocation_count boosted_start{};
    start_both(unboosted_start, boosted_start);
    report("start-up, boost nodes missing, " + lines, unboosted_start);
    report("start-up, " + lines, boosted_start);
    EXPECT_EQ(counted(unboosted_start), 0u);
    EXPECT_EQ(counted(boosted_start), 0u);

    const allocation_count boost = boosts();
    report(std::to_string(kBoosts) + " boosts", boost);
    EXPECT_EQ(boost.calls, 0u);

    const allocation_count others = other_operations();
    report(std::to_string(kOtherRuns) + " x interactive, both hints, boost", others);
    EXPECT_EQ(others.calls, 0u);

    const allocation_count unusable = unusable_boosts(c.unusable_boosts);
    report(std::to_string(c.unusable_boosts) + " boosts, error line " + lines, unusable);
    EXPECT_EQ(counted(unusable), 0u);
}

INSTANTIATE_TEST_SUITE_P(LogLines, AllocationTest,
                         ::testing::Values(LogCase{"Masked", ANDROID_LOG_SILENT, "masked", kOtherRuns},
                                           LogCase{"Printed", ANDROID_LOG_DEFAULT, "printed", kLoggedBoosts}),
                         param_name);

}  // namespace
