#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every test. The steps form a
# graph (scripts/lib/graph.sh): each starts once what it needs has passed,
# beside the others, within POWER_JOBS slots in all; each step's output goes
# to build-logs/STEP.log, and a failing step's log is printed whole.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
. scripts/lib/jobs.sh
jobs=$(power_jobs)
. scripts/lib/graph.sh
logs=$PWD/build-logs
rm -rf "$logs"

# In this shell, so that the steps find the package lists updated.
echo "== set-up"
. scripts/lib/packages.sh
install_groups all
echo "-- set-up: $(($(date +%s) - start)) s"

# A build holds half the slots, so that two compile side by side where there
# are many; a suite holds as many, but runs two tests for each slot: its
# tests mostly wait on the module's processes and their clocks (README,
# "What the test command runs", says how busy).
half=$((jobs > 1 ? jobs / 2 : 1))
build=$half
suite=$half
suite_jobs=$((2 * suite))
# Under emulation every test keeps its core busy.
emulated=$half

# NAME SLOTS NEEDS COMMAND, tried in this order: the checks of seconds
# first, then the longest chains of work (measured on 2 cores: the sanitizer
# build and suite, the static analysis, the clang build and suite, the host
# build and suite, the ARM build, suite and kernel run), each suite before
# its build so that it starts as soon as the build is there, then the short
# steps. A step that fails ends the rest at once.
graph_step layout 1 "" scripts/check-static.sh layout
graph_step shell 1 "" scripts/check-static.sh shell
graph_step device-files 1 "" scripts/check-device-build.sh
graph_step asan-suite "$suite" asan-build env POWER_JOBS="$suite_jobs" scripts/check-sanitizers.sh asan test
graph_step asan-build "$build" "" scripts/check-sanitizers.sh asan build
graph_step clang-configure 1 "" scripts/check-clang.sh configure
graph_step analysis "$build" clang-configure scripts/check-static.sh analysis
graph_step clang-suite "$suite" clang-build env POWER_JOBS="$suite_jobs" scripts/check-clang.sh test
graph_step clang-build "$build" clang-configure scripts/check-clang.sh build
graph_step host-suite "$suite" host-build env POWER_JOBS="$suite_jobs" scripts/check-user-build.sh test
graph_step host-build "$build" "" scripts/check-user-build.sh build
graph_step arm-suite "$emulated" arm-build scripts/test-arm.sh test
graph_step arm-build "$build" "" scripts/test-arm.sh build
graph_step kernel 1 arm-build scripts/test-kernel.sh
graph_step fuzz 1 "" scripts/fuzz.sh
graph_step tsan-suite 1 tsan-build scripts/check-sanitizers.sh tsan test
graph_step tsan-build "$build" "" scripts/check-sanitizers.sh tsan build
graph_step hardening 1 host-build scripts/check-hardening.sh build
graph_step install 1 host-build scripts/check-user-build.sh install

status=0
graph_run "$logs" "$jobs" || status=$?
echo "== step times (POWER_JOBS=$jobs)"
graph_times
if [[ $status -ne 0 ]]; then
  echo "test.sh: FAILED after $(($(date +%s) - start)) s: the step $(graph_failed) (its log: $logs/$(graph_failed).log)"
  exit 1
fi
echo "test.sh: all passed in $(($(date +%s) - start)) s"
