#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Counts the user-space instructions of each operation with callgrind: op_driver
# dumps the counts of each phase on its own, named after the operation. Prints
# instructions per run, beyond an empty call (the driver's loop and call), and
# beyond the operation's floor.
#
#   bench/count_instructions.sh <op_driver> [runs]
set -euo pipefail

driver=${1:?usage: $0 <op_driver> [runs]}
runs=${2:-100000}

if ! command -v valgrind >/dev/null; then
    echo "count_instructions: valgrind is not installed (scripts/setup.sh host)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind -q --callgrind-out-file="$work/out" "$driver" "$runs" >"$work/phases"

# "<operation> <instructions>" for each dump the driver asked for.
for dump in "$work"/out.*; do
    awk '/^desc: Trigger: Client Request: / { name = $5 } /^summary: / { total = $2 }
         END { print name, total }' "$dump"
done >"$work/totals"

awk '
    FNR == NR { total[$1] = $2; next }
    { runs[$1] = $3; floor[$1] = $7; order[++n] = $1 }
    END {
        for (i = 1; i <= n; i++) per_run[order[i]] = total[order[i]] / runs[order[i]]
        empty = per_run["empty_call"]
        print "| operation | instructions per run | beyond empty_call | floor | beyond floor |"
        print "|---|---:|---:|---|---:|"
        for (i = 1; i <= n; i++) {
            name = order[i]
            f = floor[name]
            beyond_floor = (f == "-") ? "" : sprintf("%.0f", per_run[name] - per_run[f])
            printf "| %s | %.0f | %.0f | %s | %s |\n", name, per_run[name], per_run[name] - empty,
                   (f == "-" ? "" : f), beyond_floor
        }
    }
' "$work/totals" "$work/phases"
