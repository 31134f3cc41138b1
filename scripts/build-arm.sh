#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the project for 32-bit ARM (armv7-a, softfp, armel) in build-arm/
# (ARM_BUILD_DIR to change): packages, the armel libraries (arm-deps.sh),
# configure, build. One configuration for the ARM suite (test-arm.sh) and
# the kernel run (test-kernel.sh), so that each reuses what the other built.
# Safe to run twice.
#   scripts/build-arm.sh [TARGET...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ARM_BUILD_DIR:-build-arm}
. scripts/lib/jobs.sh
jobs=$(power_jobs)

say() { echo "build-arm: $*"; }

. scripts/lib/packages.sh
install_groups build arm

say "cross toolchain and armel libraries"
scripts/arm-deps.sh "$build/armel-root"

# powerhost too, for the kernel run; a cross build leaves out its tests.
say "configure $build"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-arm-linux-gnueabi.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOWER_BUILD_TOOLS=ON -DPOWER_WERROR=ON >/dev/null

targets=()
[[ $# -eq 0 ]] || targets=(--target "$@")
say "build ${*:-all}"
cmake --build "$build" -j "$jobs" "${targets[@]}"
