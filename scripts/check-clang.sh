#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything with clang (build-clang/), the project's warnings as
# errors as with g++, and runs the suite against the clang-built module. The
# fuzz targets are built by scripts/fuzz.sh, in a tree of their own.
# Safe to run twice.
#   scripts/check-clang.sh [configure|build|test|all]   (default: all; build configures too)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/phase.sh
what=$(phase_of "${1:-all}" configure build test all)

. scripts/lib/clang_build.sh
build=$clang_build
. scripts/lib/jobs.sh
jobs=$(power_jobs)
. scripts/lib/warning_free_build.sh

scripts/setup.sh host

if [[ $what != test ]]; then
  say "configure $build (clang, POWER_WERROR=ON)"
  configure_clang_build
  [[ $what != configure ]] || exit 0

  warning_free_build "$build" "$jobs" || exit 1
fi
[[ $what != build ]] || exit 0

say "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
say "all passed"
