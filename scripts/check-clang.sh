#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything with clang (build-clang/), the project's warnings as
# errors as with g++, and runs the suite against the clang-built module.
# Safe to run twice.
#   scripts/check-clang.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-clang"
. scripts/lib/jobs.sh
jobs=$(power_jobs)

say() { echo "check-clang: $*"; }

scripts/setup.sh host

say "configure $build (clang, POWER_WERROR=ON)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOWER_WERROR=ON >/dev/null

say "build"
log=$build/build.log
status=0
cmake --build "$build" -j "$jobs" 2>&1 | tee "$log" || status=$?
# Warnings fail the project's own targets; any that still show came from
# elsewhere and are counted all the same.
warnings=$(grep -cE '(warning|error): ' "$log" || true)
say "$warnings compiler warnings"
if [[ $status -ne 0 || $warnings -ne 0 ]]; then
  say "FAILED"
  exit 1
fi

say "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
say "all passed"
