#!/usr/bin/env bash
# Builds the module and its test suite for 32-bit ARM (armv7-a, softfp) and
# runs the suite under qemu-arm. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ARM_BUILD_DIR:-build-arm}
jobs=$(nproc)

echo "test-arm: cross toolchain and armel log library"
scripts/arm-deps.sh "$build/armel-root"

echo "test-arm: configure $build"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-arm-linux-gnueabi.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOWER_BUILD_TOOLS=OFF -DPOWER_WERROR=ON >/dev/null

echo "test-arm: build"
cmake --build "$build" -j "$jobs"

echo "test-arm: tests under qemu-arm"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
