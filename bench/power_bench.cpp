// SPDX-License-Identifier: Apache-2.0
// Google Benchmark rows for every operation of the table, each reported as a
// ratio to its floor. Needs root for the private /sys/power; without it the
// program says why and exits with 77 (skipped).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "bench/operations.h"
#include "bench/ratio_reporter.h"
#include "bench/rig.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    static bench::Rig rig;
    if (const std::string why = bench::set_up_rig(rig); !why.empty()) {
        (void)std::fprintf(stderr, "power_bench: skipped: %s\n", why.c_str());
        return 77;
    }
    for (const bench::Operation& operation : bench::operations()) {
        // The range-for over the state drives it; it cannot be const.
        // cppcheck-suppress constParameter
        benchmark::RegisterBenchmark(operation.name, [&operation](benchmark::State& state) {
            for (auto _ : state) {
                operation.run(rig);
            }
        })->Unit(benchmark::kNanosecond);
    }
    // Colour only on a terminal: the table is meant to be pasted.
    bench::RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                             : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
