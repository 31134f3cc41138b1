#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything with clang (build-clang/), the project's warnings as
# errors as with g++, and runs the suite against the clang-built module.
# Safe to run twice.
#   scripts/check-clang.sh [configure|build|test|all]   (default: all; build configures too)
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case "$what" in
  configure | build | test | all) ;;
  *) echo "usage: $0 [configure|build|test|all]" >&2; exit 2 ;;
esac

build="build-clang"
. scripts/lib/jobs.sh
jobs=$(power_jobs)
. scripts/lib/warning_free_build.sh

scripts/setup.sh host

if [[ $what != test ]]; then
  # The tests' own code unoptimised: this build is here for clang's warnings
  # and the suite on a clang-built module, which stays optimised. No unity
  # sources (cmake/TestCode.cmake): each test file compiles alone, so one that
  # builds only thanks to another's includes fails here, and the compilation
  # database that clang-tidy reads names the real files.
  say "configure $build (clang, POWER_WERROR=ON)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPOWER_WERROR=ON \
    -DPOWER_TESTS_AT_O0=ON -DPOWER_UNITY_TESTS=OFF >/dev/null
  [[ $what != configure ]] || exit 0

  warning_free_build "$build" "$jobs" || exit 1
fi
[[ $what != build ]] || exit 0

say "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
say "all passed"
