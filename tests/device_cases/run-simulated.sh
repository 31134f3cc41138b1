#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every device case with powerhost --simulate, the case's states as
# its profile, and checks the same expected store() traces, log lines and
# node tables that the kernel run checks (scripts/test-kernel.sh), and that
# case-tool.sh update writes each case back unchanged from its run; then
# that the nodes: check fails a case that lacks a row, and that the update
# leaves a case alone whose run did not exit 0.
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
# run_case CASE NAME [refused]: refused stands in for the kernel run's nodes
# that the process may not open (another uid's): the simulated device has no
# owners, but a read-only node refuses an open for writing with the same
# EACCES, and that is all the module sees.
run_case() {
    local case_file=$1 name=$2 dir=$work/$2
    "$case_tool" split "$case_file" "$dir/case"
    if [[ ${3:-} == refused ]]; then
        "$case_tool" table-nodes present | sed 's/$/ read-only/' >"$dir/case/states"
    fi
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
    if ! "$case_tool" check "$case_file" "$dir" "$name"; then
        failed=$((failed + 1))
        return
    fi
    # The update that a node change relies on: from the run the case passed
    # on, it writes the case back as it is.
    cp "$case_file" "$dir/updated.case"
    if ! "$case_tool" update "$dir/updated.case" "$dir" ||
        ! diff -u --label "$name.case" --label "$name.case as updated from its run" \
            "$case_file" "$dir/updated.case"; then
        echo "FAIL $name: case-tool.sh update changes a case that passed"
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + 1))
}
for case_file in "$here"/*.case; do
    run_case "$case_file" "$(basename "$case_file" .case)"
done
run_case "$here/../kernel/refused.case" refused refused

# The nodes: check itself: the normal case with a row of its nodes: section
# left out must fail against the same run.
wrong=$work/normal-without-a-node
cp -r "$work/normal" "$wrong"
awk '/^nodes:/ { table = 1; print; next } table && /^  \// && !dropped { dropped = 1; next } { print }' \
    "$here/normal.case" >"$wrong/case-file"
if "$case_tool" check "$wrong/case-file" "$wrong" normal-without-a-node >"$wrong/check" 2>&1; then
    echo "FAIL nodes check: a nodes: section without a row passed ($wrong/case-file)"
    failed=$((failed + 1))
fi
# The update from a run that did not end well must leave the case as it is.
failing=$work/normal-exit-1
cp -r "$work/normal" "$failing"
echo 1 >"$failing/exit"
cp "$here/normal.case" "$failing/case-file"
if "$case_tool" update "$failing/case-file" "$failing" >"$failing/update" 2>&1 ||
    ! cmp -s "$here/normal.case" "$failing/case-file"; then
    echo "FAIL update: a run that exited 1 rewrote its case ($failing/case-file)"
    failed=$((failed + 1))
fi
echo "device-cases: $passed passed, $failed failed"
[[ $failed -eq 0 && $passed -gt 0 ]]
