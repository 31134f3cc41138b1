// SPDX-License-Identifier: Apache-2.0
// The console report, followed by the table of each operation's median time
// as a ratio to its floor's median time from the same run.
#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    void print_ratios(std::ostream& out) const;
    void print_comparisons(std::ostream& out) const;
    void print_legend(std::ostream& out) const;

    // Nanoseconds per run: the median of the repetitions, or the one run.
    std::map<std::string, double> nanoseconds_;
    long long repetitions_ = 1;
};

}  // namespace bench

#endif
