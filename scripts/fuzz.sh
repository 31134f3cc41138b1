#!/usr/bin/env bash
# Builds the libFuzzer target of powerhost's script parser with clang (in
# build-fuzz/, apart from the g++ build) and runs it briefly from the
# committed seeds. Safe to run twice.
#   scripts/fuzz.sh [SECONDS]    (default 20, or FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
build=${FUZZ_BUILD_DIR:-build-fuzz}
seeds=tools/powerhost/fuzz/corpus

scripts/setup.sh host

echo "fuzz: build $build/script_fuzzer (clang, fuzzer + address + undefined)"
mkdir -p "$build/corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wformat=2 -Wundef -Werror \
  -I. -Isdk/include \
  tools/powerhost/script.cpp tools/powerhost/profile.cpp tools/powerhost/quote.cpp sim/escape.cpp tools/powerhost/fuzz/script_fuzzer.cpp \
  -o "$build/script_fuzzer"

# New inputs go to the build's own corpus; the committed seeds stay as they are.
echo "fuzz: run for ${seconds} s from $seeds"
"$build/script_fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus" "$seeds"
echo "fuzz: no failure in ${seconds} s"
