// SPDX-License-Identifier: Apache-2.0
#include "bench/ratio_reporter.h"

#include <cstdio>
#include <ostream>

#include "bench/operations.h"

namespace bench {
namespace {

// Rounds for display only: 1.0456 with 3 decimals gives "1.046".
std::string fixed(double value, int decimals) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

// Prints the usual console rows, then keeps one time per benchmark for the tables that Finalize
// writes.
void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With several repetitions the library also reports aggregates, and only the median is
        // kept. With a single one there is no median, so the plain run stands in for it.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        // A run that failed stores nothing, which later leaves its rows out of the tables.
        if (run.error_occurred || !(median || single)) {
            continue;
        }
        // The function name carries no suffix for repetitions or other settings, so it equals the
        // operation's name in the table. The time is in the benchmark's own unit, which must
        // therefore be nanoseconds.
        nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        repetitions_ = run.repetitions;
    }
}

// The ratios wait until all runs are over because floors stand after the operations that need them
// in the table.
void RatioReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    out << "\nReal time per run, median of " << repetitions_ << " repetition(s).\n\n";
    print_ratios(out);
    out << '\n';
    print_comparisons(out);
    out << '\n';
    print_legend(out);
    out.flush();
}

void RatioReporter::print_ratios(std::ostream& out) const {
    out << "| operation | ns/run | floor | floor ns/run | ratio | target | system calls |\n"
        << "|---|---:|---|---:|---:|---|---:|\n";
    for (const Operation& operation : operations()) {
        // A benchmark filter can leave an operation or its floor without a time; such a row is
        // dropped rather than divided by a missing value.
        const auto own = nanoseconds_.find(operation.name);
        if (operation.floor == nullptr || own == nanoseconds_.end()) {
            continue;
        }
        const auto floor = nanoseconds_.find(operation.floor);
        if (floor == nanoseconds_.end()) {
            continue;
        }
        const double ratio = own->second / floor->second;
        // The verdict uses the unrounded ratio: 1.0504 is shown as 1.050 yet misses a target of
        // 1.05. A target of 0 leaves the cell empty.
        const std::string target =
            operation.target_ratio > 0
                ? "<= " + fixed(operation.target_ratio, 2) + ": " + verdict(ratio <= operation.target_ratio)
                : "";
        out << "| " << operation.name << " | " << fixed(own->second, 1) << " | " << operation.floor << " | "
            << fixed(floor->second, 1) << " | " << fixed(ratio, 3) << " | " << target << " | "
            << operation.system_calls << " |\n";
    }
}

// Lists every operation, whether or not it was run.
void RatioReporter::print_legend(std::ostream& out) const {
    for (const Operation& operation : operations()) {
        out << "  " << operation.name << ": " << operation.what << '\n';
    }
}

void RatioReporter::print_comparisons(std::ostream& out) const {
    for (const Comparison& comparison : comparisons()) {
        const auto faster = nanoseconds_.find(comparison.faster);
        const auto slower = nanoseconds_.find(comparison.slower);
        if (faster == nanoseconds_.end() || slower == nanoseconds_.end()) {
            continue;
        }
        // Slower over faster, so that a larger number is better: 1200 ns over 400 ns gives 3.00.
        // As with the ratios, the unrounded value decides, so 2.996 prints as 3.00 but misses 3.0.
        const double speedup = slower->second / faster->second;
        out << comparison.faster << " is " << fixed(speedup, 2) << " times as fast as " << comparison.slower
            << " (target >= " << fixed(comparison.target_speedup, 1) << ": "
            << verdict(speedup >= comparison.target_speedup) << ")\n";
    }
}

}  // namespace bench
