// SPDX-License-Identifier: Apache-2.0
// Runs every operation of the table a fixed number of times, one phase per
// operation, for the counting tools: under callgrind each phase is dumped on
// its own (named after the operation), and for strace each phase sits between
// two marker writes to handle -1. Prints one line per phase:
//   <operation> runs <n> system_calls <per run> floor <operation or ->
// Needs root for the private /sys/power; exits with 77 (skipped) without it.
//
//   op_driver [runs]      (default 1000; start-ups run a hundredth as often)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/operations.h"
#include "bench/rig.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

namespace {

// A failing write that strace shows with its text. Made on the stack: an
// allocation could bring a system call of its own into the phase.
void mark(const char* edge, const char* name) {
    char text[96];
    const int length = std::snprintf(text, sizeof text, "%s %s", edge, name);
    // Handle -1 on purpose: the call fails at once and only strace sees it.
    // cppcheck-suppress invalidFunctionArg
    [[maybe_unused]] const ssize_t failed = write(-1, text, static_cast<std::size_t>(length));
}

long runs_of(const bench::Operation& operation, long runs) {
    return operation.start_up ? (runs + 99) / 100 : runs;
}

}  // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (runs <= 0) {
        (void)std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
        return 2;
    }
    bench::Rig rig;
    if (const std::string why = bench::set_up_rig(rig); !why.empty()) {
        (void)std::fprintf(stderr, "op_driver: skipped: %s\n", why.c_str());
        return 77;
    }
    for (const bench::Operation& operation : bench::operations()) {
        const long n = runs_of(operation, runs);
        mark("begin", operation.name);
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < n; ++i) {
            operation.run(rig);
        }
        CALLGRIND_DUMP_STATS_AT(operation.name);
        mark("end", operation.name);
        (void)std::printf("%s runs %ld system_calls %d floor %s\n", operation.name, n, operation.system_calls,
                          operation.floor != nullptr ? operation.floor : "-");
    }
    return 0;
}
