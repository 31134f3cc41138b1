#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's table of what the test command runs names the steps of
# scripts/test.sh, each once, and no other: its first column lists a row's
# steps, parted by commas.
#
#   test_command_steps_test.sh SOURCE_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
root=$1

steps=$(sed -n 's/^graph_step \([a-z-]*\) .*/\1/p' "$root/scripts/test.sh" | sort)
# The table under the heading, up to the first line that is not a row.
documented=$(awk '/^## What the test command runs$/ { inside = 1; next }
    inside && /^## / { exit }
    inside && /^\| step \|/ { table = 1; next }
    table && /^\|---/ { next }
    table && !/^\|/ { exit }
    table { split($0, cells, "|"); print cells[2] }' "$root/README.md" |
    tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep . | sort)

failed=0
[[ -n $steps ]] || { echo "FAIL no graph_step in scripts/test.sh"; failed=1; }
[[ -n $documented ]] || { echo "FAIL no table of steps in README.md"; failed=1; }
while IFS= read -r step; do
    echo "FAIL the step $step of scripts/test.sh is not in README.md's table"
    failed=1
done < <(comm -23 <(echo "$steps") <(echo "$documented") | grep .)
while IFS= read -r step; do
    echo "FAIL README.md's table names $step, which scripts/test.sh has not (or names it twice)"
    failed=1
done < <(comm -13 <(echo "$steps") <(echo "$documented") | grep .)

echo "test-command-steps: $(wc -l <<<"$steps") steps, $([[ $failed -eq 0 ]] && echo "all in the table" || echo FAILED)"
[[ $failed -eq 0 ]]
