#!/usr/bin/env bash
# Runs every device case with powerhost --simulate, the case's states as
# its profile, and checks the same expected store() traces, log lines and
# node tables that the kernel run checks (scripts/test-kernel.sh).
#
#   run-simulated.sh POWERHOST MODULE WORKDIR
set -euo pipefail

if [[ $# -ne 3 ]]; then
    echo "usage: $0 POWERHOST MODULE WORKDIR" >&2
    exit 2
fi
powerhost=$1 module=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
case_tool=$here/case-tool.sh

rm -rf "$work"
passed=0 failed=0
for case_file in "$here"/*.case; do
    name=$(basename "$case_file" .case)
    dir=$work/$name
    "$case_tool" split "$case_file" "$dir/case"
    args=(--simulate --fixed-stamps --profile "$dir/case/states" --store-trace "$dir/trace"
        "$module" "$dir/case/script")
    rc=0
    if [[ $(cat "$dir/case/stdin") == closed ]]; then
        "$powerhost" "${args[@]}" >"$dir/output" 2>&1 0<&- || rc=$?
    else
        "$powerhost" "${args[@]}" >"$dir/output" 2>&1 </dev/null || rc=$?
    fi
    echo "$rc" >"$dir/exit"
    touch "$dir/trace"
    if "$case_tool" check "$case_file" "$dir"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done
echo "device-cases: $passed passed, $failed failed"
[[ $failed -eq 0 && $passed -gt 0 ]]
