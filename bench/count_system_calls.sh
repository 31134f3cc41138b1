#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Counts the system calls of each operation under strace: op_driver marks each
# phase with writes to handle -1, everything between two marks belongs to that
# operation. Prints a table and fails when an operation makes other than its
# expected number of calls per run, or when any of them fails.
# Exits with 77 (skipped) without strace, ptrace or root.
#
#   bench/count_system_calls.sh <op_driver> [runs]
set -euo pipefail

driver=${1:?usage: $0 <op_driver> [runs]}
runs=${2:-1000}

if ! command -v strace >/dev/null; then
    echo "count_system_calls: skipped: strace is not installed (scripts/setup.sh host)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The leak checker stops threads with ptrace, which strace already holds.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
status=0
strace -qq -o "$work/trace" "$driver" "$runs" >"$work/phases" 2>"$work/errors" || status=$?
if [[ $status -eq 77 ]] || grep -q '^strace: .*\(ptrace\|PTRACE\)' "$work/errors"; then
    echo "count_system_calls: skipped: $(head -n 1 "$work/errors")"
    exit 77
elif [[ $status -ne 0 ]]; then
    cat "$work/errors" >&2
    exit "$status"
fi

# Per phase: calls, failed calls, and the distinct call names.
awk '
    /^write\(-1, "begin / { phase = $3; sub(/".*/, "", phase); calls[phase] = 0; failed[phase] = 0; next }
    /^write\(-1, "end /   { phase = ""; next }
    phase != "" {
        calls[phase]++
        if ($0 ~ / = -1 /) failed[phase]++
        name = $0; sub(/\(.*/, "", name)
        if (index(" " names[phase] " ", " " name " ") == 0) names[phase] = names[phase] (names[phase] == "" ? "" : " ") name
    }
    END { for (p in calls) printf "%s %d %d %s\n", p, calls[p], failed[p], (names[p] == "" ? "-" : names[p]) }
' "$work/trace" >"$work/counts"

echo "| operation | runs | system calls per run | expected | failed | calls made |"
echo "|---|---:|---:|---:|---:|---|"
mismatches=0
while read -r name _ n _ expected _; do
    read -r _ calls failed made < <(grep "^$name " "$work/counts" || echo "$name 0 0 -")
    per_run=$(awk -v c="$calls" -v n="$n" 'BEGIN { printf (c % n ? "%.2f" : "%d"), c / n }')
    mark=""
    if [[ $calls -ne $((n * expected)) || $failed -ne 0 ]]; then
        mark=" (WRONG)"
        mismatches=$((mismatches + 1))
    fi
    [[ $made == - ]] && made=none
    echo "| $name | $n | $per_run$mark | $expected | $failed | $made |"
done <"$work/phases"

if [[ $mismatches -ne 0 ]]; then
    echo "count_system_calls: $mismatches operation(s) made other system calls than expected" >&2
    exit 1
fi
