#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
. scripts/lib/jobs.sh
jobs=$(power_jobs)

step_start=$start
# Each step's time is printed when the next begins.
step() {
  local now
  now=$(date +%s)
  [[ -z ${step_name:-} ]] || printf -- '-- %s: %d s\n' "$step_name" $((now - step_start))
  step_name=$*
  step_start=$now
  printf '\n== %s\n' "$*"
}

# In this shell, so that the steps after it find the package lists updated.
step "set-up"
. scripts/lib/packages.sh
install_groups all

# The checks that take seconds first: a layout, script or device-file error fails at once.
step "layout: clang-format, gofmt"
scripts/check-static.sh layout

step "shell scripts: shellcheck"
scripts/check-static.sh shell

step "device build files: bpfmt, androidmk, agreement with CMake (build-device/)"
scripts/check-device-build.sh

step "host build (build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOWER_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

step "host tests"
ctest --test-dir build --output-on-failure -j "$jobs"

step "binary hardening of the module"
scripts/check-hardening.sh build

step "clang build, warnings as errors, tests (build-clang/)"
scripts/check-clang.sh

step "static analysis: clang-tidy and cppcheck"
scripts/check-static.sh analysis

step "sanitizers: AddressSanitizer + UBSan suite, ThreadSanitizer concurrency tests"
scripts/check-sanitizers.sh all

step "fuzzing: script parser, frame decoder, report channel (build-fuzz/)"
scripts/fuzz.sh

step "ARM build, tests under qemu-arm (build-arm/)"
scripts/test-arm.sh

step "device cases on a real ARM kernel in qemu-system-arm (build-kernel/, ARM build from build-arm/)"
scripts/test-kernel.sh

step "a user's build: default generator, Release, install, installed powerhost (build-user/)"
scripts/check-user-build.sh

step "done"
echo "test.sh: all passed in $(( $(date +%s) - start )) s"
