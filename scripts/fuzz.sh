#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds powerhost's libFuzzer targets (tools/powerhost/fuzz/, POWER_FUZZ)
# with clang in a tree of their own, build-fuzz/ (or FUZZ_BUILD_DIR), and
# runs each briefly from its committed seeds, POWER_JOBS of them side by
# side: the script parser, which reads the user's input, and the frame
# decoder and the report stream's reader, which read what the module's
# process sends. Each run's output goes to its own log; a failing run's is
# printed whole. Safe to run twice.
#   scripts/fuzz.sh [SECONDS]    (each target; default 10, or FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-10}}
build=${FUZZ_BUILD_DIR:-build-fuzz}
seeds=tools/powerhost/fuzz/seeds
. scripts/lib/jobs.sh
jobs=$(power_jobs)

say() { echo "fuzz: $*"; }

scripts/setup.sh host

say "configure $build (clang, POWER_FUZZ=ON, neither tests nor benchmarks)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOWER_WERROR=ON \
  -DPOWER_FUZZ=ON -DPOWER_BUILD_TESTS=OFF -DPOWER_BUILD_BENCH=OFF >/dev/null
say "build the fuzzers (fuzzer + address + undefined)"
if ! cmake --build "$build" -j "$jobs" --target power_fuzzers >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  say "FAILED: the build ($build/build.log)"
  exit 1
fi

# The configure names each target's program; NAME_fuzzer's seeds are in $seeds/NAME.
mapfile -t fuzzers <"$build/fuzzers.txt"
[[ ${#fuzzers[@]} -gt 0 ]] || { say "error: $build/fuzzers.txt names no fuzzer"; exit 1; }
for fuzzer in "${fuzzers[@]}"; do
  name=${fuzzer##*/}
  [[ -d $seeds/${name%_fuzzer} ]] || { say "error: $name has no seeds in $seeds/${name%_fuzzer}"; exit 1; }
done

declare -A running=() # pid: the target's name, while it runs
failed=()
# Ends the runs still going, by their ids, when this script ends early.
stop() { [[ ${#running[@]} -eq 0 ]] || kill "${!running[@]}" 2>/dev/null || true; }
trap stop EXIT

# Waits for one run to end and reports it.
reap() {
  local pid status=0 name
  wait -n -p pid "${!running[@]}" || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  if [[ $status -eq 0 ]]; then
    say "$name: $(sed -n 's/^stat::number_of_executed_units: //p' "$build/$name.log") inputs, no failure"
  else
    cat "$build/$name.log"
    say "FAILED: $name, status $status (its log: $build/$name.log; what it found: $build/${name%_fuzzer}-*)"
    failed+=("$name")
  fi
}

for fuzzer in "${fuzzers[@]}"; do
  name=${fuzzer##*/}
  while [[ ${#running[@]} -ge $jobs ]]; do reap; done
  mkdir -p "$build/corpus/${name%_fuzzer}"
  say "run $name for $seconds s from $seeds/${name%_fuzzer}"
  # New inputs go to the build's own corpus; the committed seeds stay as they are.
  # No names of newly covered functions: the symbolizer that finds them
  # would outlive the run, a process this script did not start.
  "$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
    -artifact_prefix="$build/${name%_fuzzer}-" "$build/corpus/${name%_fuzzer}" "$seeds/${name%_fuzzer}" \
    >"$build/$name.log" 2>&1 &
  running[$!]=$name
done
while [[ ${#running[@]} -gt 0 ]]; do reap; done

[[ ${#failed[@]} -eq 0 ]] || { say "FAILED: ${failed[*]}"; exit 1; }
say "no failure in $seconds s of each target"
