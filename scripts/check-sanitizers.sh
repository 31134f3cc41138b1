#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and runs the whole suite, then the concurrency tests with
# ThreadSanitizer (build-tsan/). Any sanitizer report fails the run. Safe to
# run twice.
#   scripts/check-sanitizers.sh [asan|tsan|all] [build|test|all]   (default: all all)
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
phase=${2:-all}
. scripts/lib/jobs.sh
jobs=$(power_jobs)
case "$what:$phase" in
  asan:build | asan:test | asan:all | tsan:build | tsan:test | tsan:all | all:build | all:test | all:all) ;;
  *) echo "usage: $0 [asan|tsan|all] [build|test|all]" >&2; exit 2 ;;
esac

say() { echo "check-sanitizers: $*"; }

scripts/setup.sh host

total_reports=0

# run_suite NAME BUILD-DIR SANITIZERS "TARGET..." [ctest arguments...]
run_suite() {
  local name=$1 build=$2 sanitize=$3 targets
  read -ra targets <<<"$4"
  shift 4
  if [[ $phase != test ]]; then
    say "$name: configure $build (-fsanitize=$sanitize)"
    # gcc: see cmake/Sanitizers.cmake. The benchmarks stay out: they replace
    # the allocator and measure, they test nothing. The tests' own code is
    # unoptimised (cmake/TestCode.cmake): what the sanitizers are here for is
    # the module, the simulated device and powerhost, built as ever.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DPOWER_SANITIZE="$sanitize" -DPOWER_BUILD_BENCH=OFF -DPOWER_WERROR=ON \
      -DPOWER_TESTS_AT_O0=ON >/dev/null
    say "$name: build ${targets[*]}"
    cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  fi
  [[ $phase != build ]] || return 0

  # Reports go to files as well as failing their program, so that none is
  # missed where a test expects a program to fail.
  local logs=$PWD/$build/sanitizer-reports
  rm -rf "$logs"
  mkdir -p "$logs"
  local common="halt_on_error=1:print_summary=1:log_path=$logs/report"
  export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="$common:print_stacktrace=1"
  export TSAN_OPTIONS="$common:second_deadlock_stack=1"

  say "$name: tests"
  local status=0
  # A timeout turns a hang inside a sanitizer's report into a failure.
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@" || status=$?

  local reports
  # Every report ends in one summary line.
  reports=$(cat "$logs"/report.* 2>/dev/null | grep -cE '^SUMMARY: [A-Za-z]+Sanitizer' || true)
  if [[ $reports -gt 0 ]]; then
    say "$name: $reports sanitizer reports:"
    cat "$logs"/report.*
  fi
  say "$name: $reports sanitizer reports"
  total_reports=$((total_reports + reports))
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
  if [[ $status -ne 0 || $reports -ne 0 ]]; then
    say "$name: FAILED"
    exit 1
  fi
}

if [[ $what == asan || $what == all ]]; then
  run_suite "address,undefined" build-asan address,undefined all
fi
if [[ $what == tsan || $what == all ]]; then
  # The rest of the suite runs on one thread: nothing there for ThreadSanitizer.
  # The checks of the built file hold for this build of the module too.
  run_suite thread build-tsan thread "concurrency_tests binary_tests" -L 'concurrency|binary_file'
fi

if [[ $phase == build ]]; then
  say "built"
else
  say "all passed, $total_reports sanitizer reports"
fi
