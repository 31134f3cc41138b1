#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the module and its test suite for 32-bit ARM (armv7-a, softfp) and
# runs the suite under qemu-arm. Safe to run twice.
#   scripts/test-arm.sh [build|test|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/phase.sh
what=$(phase_of "${1:-all}" build test all)

build=${ARM_BUILD_DIR:-build-arm}
. scripts/lib/jobs.sh
jobs=$(power_jobs)

[[ $what == test ]] || scripts/build-arm.sh
[[ $what != build ]] || exit 0

echo "test-arm: tests under qemu-arm"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
