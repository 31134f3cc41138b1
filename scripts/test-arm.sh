#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the module and its test suite for 32-bit ARM (armv7-a, softfp) and
# runs the suite under qemu-arm. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ARM_BUILD_DIR:-build-arm}
. scripts/lib/jobs.sh
jobs=$(power_jobs)

scripts/build-arm.sh

echo "test-arm: tests under qemu-arm"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
