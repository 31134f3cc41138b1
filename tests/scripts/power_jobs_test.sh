#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# POWER_JOBS as the project's scripts read it (scripts/lib/jobs.sh): a
# positive whole number passes through, the core count stands in when it is
# unset or empty, and anything else stops the script with exit 2 and says
# why. No script counts the cores itself.
#
#   power_jobs_test.sh SOURCE_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
root=$1
failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# jobs_of [VALUE]: what a script that sources jobs.sh gets, with POWER_JOBS
# set to VALUE, or unset without one: "EXIT|OUT|ERR".
jobs_of() {
    local out err rc=0 env=(env -u POWER_JOBS)
    [[ $# -eq 0 ]] || env=(env "POWER_JOBS=$1")
    # The inner shell expands $1 and $(power_jobs), as a script would.
    # shellcheck disable=SC2016
    out=$("${env[@]}" bash -c 'set -e; . "$1"; jobs=$(power_jobs); echo "$jobs"' some-script.sh \
        "$root/scripts/lib/jobs.sh" 2>"$tmp/err") || rc=$?
    err=$(cat "$tmp/err")
    echo "$rc|$out|$err"
}

expect() {
    local name=$1 wanted=$2 got=$3
    if [[ $got != "$wanted" ]]; then
        echo "FAIL $name: expected \"$wanted\", got \"$got\""
        failed=$((failed + 1))
    fi
}

cores=$(nproc)
expect "unset" "0|$cores|" "$(jobs_of)"
expect "empty" "0|$cores|" "$(jobs_of "")"
expect "one" "0|1|" "$(jobs_of 1)"
expect "several digits" "0|12|" "$(jobs_of 12)"
for value in 0 -1 07 4x " 4" 1.5 four; do
    expect "refused '$value'" \
        "2||some-script.sh: error: POWER_JOBS must be a positive whole number of parallel jobs, not '$value'" \
        "$(jobs_of "$value")"
done

# The count comes from power_jobs alone.
while IFS= read -r file; do
    echo "FAIL $file counts the cores itself; take the count from power_jobs (scripts/lib/jobs.sh)"
    failed=$((failed + 1))
done < <(cd "$root" && grep -rlwE --include='*.sh' --include=run 'nproc|_NPROCESSORS_ONLN' scripts tests .ci | grep -vx -e scripts/lib/jobs.sh -e tests/scripts/power_jobs_test.sh)

echo "power-jobs: $failed failed"
[[ $failed -eq 0 ]]
