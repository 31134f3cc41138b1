#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds powerhost's libFuzzer targets with clang (in build-fuzz/, apart from
# the g++ build) and runs each briefly from its committed seeds: the script
# parser, which reads the user's input, and the frame decoder and the report
# channel's reader, which read what the module's process sends. Safe to run
# twice.
#   scripts/fuzz.sh [SECONDS]    (each target; default 10, or FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-10}}
build=${FUZZ_BUILD_DIR:-build-fuzz}
fuzz=tools/powerhost/fuzz

scripts/setup.sh host

# target | the sources besides the target's own
targets=(
  "script_fuzzer|tools/powerhost/script_line.cpp tools/powerhost/profile.cpp tools/powerhost/quote.cpp tools/powerhost/text_file.cpp sim/escape.cpp"
  "frames_fuzzer|tools/powerhost/frames.cpp"
  "channel_fuzzer|tools/powerhost/report_stream.cpp"
)

for row in "${targets[@]}"; do
  target=${row%%|*}
  read -r -a sources <<<"${row#*|}"
  name=${target%_fuzzer}
  echo "fuzz: build $build/$target (clang, fuzzer + address + undefined)"
  mkdir -p "$build/corpus/$name"
  clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wformat=2 -Wundef -Werror \
    -I. -Isdk/include \
    "${sources[@]}" "$fuzz/$target.cpp" \
    -o "$build/$target"
done

for row in "${targets[@]}"; do
  target=${row%%|*}
  name=${target%_fuzzer}
  # New inputs go to the build's own corpus; the committed seeds stay as they are.
  echo "fuzz: run $target for ${seconds} s from $fuzz/seeds/$name"
  "$build/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$name-" -print_final_stats=1 "$build/corpus/$name" "$fuzz/seeds/$name"
done
echo "fuzz: no failure in ${seconds} s of each target"
