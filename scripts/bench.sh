#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmarks (Release, build-bench/) and prints their tables:
# time per operation as a ratio to its floor, system calls and user-space
# instructions per operation, the allocation counts, and powerhost's memory
# for a script of 10 million events. Needs root (a private /sys/power). Safe
# to run twice.
#
#   scripts/bench.sh [repetitions]     (default 100)
set -euo pipefail
cd "$(dirname "$0")/.."

# Many short repetitions in random order: the machine's drift then reaches
# each row and its floor alike, and the median sees through it.
repetitions=${1:-100}
min_time=0.02
build="build-bench"
. scripts/lib/jobs.sh
jobs=$(power_jobs)

step() { printf '\n== %s\n' "$*"; }

step "set-up"
scripts/setup.sh host

step "release build ($build/)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOWER_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target power_bench op_driver allocation_tests script_memory powerhost

step "time per run: $repetitions repetitions of ${min_time} s each, interleaved"
"$build/bench/power_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_min_time="$min_time" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true

step "system calls per run (strace)"
bench/count_system_calls.sh "$build/bench/op_driver" 1000

step "user-space instructions per run (callgrind)"
bench/count_instructions.sh "$build/bench/op_driver" 100000

step "allocations (malloc and friends)"
"$build/bench/allocation_tests" --gtest_brief=1

step "powerhost's memory: 10 million events"
for event in "hint vsync" "interactive on"; do
  "$build/bench/script_memory" "$build/tools/powerhost/powerhost" "$build/power/power.ovra.so" 10000000 "$event"
done
