#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The device case table's one parser and checker, for the simulated device
# (run-simulated.sh) and the kernel run (scripts/test-kernel.sh).
#
#   case-tool.sh split CASE DIR     CASE file -> DIR/{states,stdin,script,start-up,trace,log}
#   case-tool.sh log OUTPUT         powerhost's output -> its events and module log lines
#   case-tool.sh nodes OUTPUT       powerhost's output -> its table of the machine's files
#   case-tool.sh simulated-nodes OUTPUT  powerhost --simulate's output -> the same table
#   case-tool.sh calls OUTPUT       powerhost's output -> its trace of the module's file calls
#   case-tool.sh check CASE DIR [NAME]  compares DIR/{trace,output,exit} with CASE, reported as
#                                   NAME (the case's name by default); diff on failure
#   case-tool.sh update CASE DIR    rewrites CASE's trace, log, nodes and calls sections from
#                                   DIR (review the diff)
#   case-tool.sh update-all WORK    the same for each case with a run in WORK/NAME, as
#                                   run-simulated.sh and scripts/test-kernel.sh leave them
#   case-tool.sh table-nodes [STATE]  the device table's node paths (sim/device_table.h), in
#                                   its order; only those in STATE on the default device
#
# A case file has sections, each a line "NAME:" followed by lines indented
# by two spaces: states (profile lines "PATH STATE"), stdin ("open" or
# "closed"), script (powerhost's event lines), start-up (optional, below),
# trace (the expected store() trace), log (the expected events and module
# log lines), nodes (optional: powerhost's table of the machine's files,
# checked in full where powerhost printed that table, that is in the kernel
# run; on the simulated device the same rows are made from its trace and its
# own node table, and the count line is checked up to "opens failed.") and
# calls (optional: powerhost's trace of the module's file calls, each failed
# one with its errno, without the call numbers and script locations). Lines
# starting with "#" at the left margin are comments.
#
# A line "@every-node STATE" in states stands for a line "PATH STATE" for
# each node of the device table.
#
# A line "@start-up" in trace or log stands for the module's start-up: its
# stores, or its log lines, made from the settings table
# (tests/support/start_up_settings.txt) on a device where every node opens
# and takes every byte. The start-up section says how the case's start-up
# differs from that, one line a node:
#   PATH not opened   its open fails: "Error opening PATH -1" (a kept-open
#                     node's after the initing line, in the order listed
#                     here), and a setting's node gets no store
#   PATH -> RESULT    every store of that setting's node returns RESULT, a
#                     count or an error such as -EBUSY; an error is logged
#                     as "Error writing to PATH"
#   @every-setting not opened   "PATH not opened" for each setting's node
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
settings=$here/../support/start_up_settings.txt
device_table=$here/../../sim/device_table.h
# Every section a case may have; all but start-up, nodes and calls are required.
sections=(states stdin script start-up trace log nodes calls)
required=(states stdin script trace log)
# The sections in which "@start-up" stands for the start-up.
expanded=(trace log)

split_case() {
    local case_file=$1 dir=$2 part
    mkdir -p "$dir/raw"
    for part in "${sections[@]}"; do
        rm -f "$dir/$part" "$dir/raw/$part"
    done
    awk -v dir="$dir/raw" -v known=" ${sections[*]} " '
        /^#/ { next }
        /^[a-z-]+:[ \t]*$/ {
            section = $0; sub(/:.*/, "", section)
            if (index(known, " " section " ") == 0) { print FILENAME ":" NR ": unknown section \"" section ":\"" > "/dev/stderr"; exit 2 }
            printf "" > (dir "/" section); next
        }
        /^  / { if (section == "") { print FILENAME ": text before a section" > "/dev/stderr"; exit 2 }
                print substr($0, 3) >> (dir "/" section); next }
        /^[ \t]*$/ { next }
        { print FILENAME ":" NR ": expected \"NAME:\" or a line indented by two spaces" > "/dev/stderr"; exit 2 }
    ' "$case_file"
    for part in "${required[@]}"; do
        [[ -f $dir/raw/$part ]] || { echo "$case_file: no \"$part:\" section" >&2; exit 2; }
    done
    [[ -f $dir/raw/start-up ]] || : >"$dir/raw/start-up"
    mv "$dir/raw/start-up" "$dir/start-up"
    [[ -f $dir/raw/nodes ]] || : >"$dir/raw/nodes"
    [[ -f $dir/raw/calls ]] || : >"$dir/raw/calls"
    for part in "${sections[@]}"; do
        if [[ " ${expanded[*]} " == *" $part "* ]]; then
            expand_start_up "$part" "$dir/start-up" "$dir/raw/$part" "$case_file" >"$dir/$part"
        elif [[ $part == states ]]; then
            expand_states "$dir/raw/states" >"$dir/states"
        elif [[ -f $dir/raw/$part ]]; then
            mv "$dir/raw/$part" "$dir/$part"
        fi
    done
    rm -rf "$dir/raw"
}

# table_nodes [STATE]: the paths of the device table's rows, "X(NAME, PATH,
# INITIAL)", in order; only those whose INITIAL is STATE.
table_nodes() {
    sed -n 's/^ *X([a-z_]*, "\(\/sys\/[^"]*\)", \([a-z_]*\)).*/\1 \2/p' "$device_table" |
        awk -v state="${1:-}" 'state == "" || $2 == state { print $1 }'
}

# expand_states STATES: the states section with each "@every-node STATE"
# line replaced by a line for each node of the device table.
expand_states() {
    local line
    while IFS= read -r line; do
        if [[ $line == "@every-node "* ]]; then
            table_nodes | sed "s/\$/ ${line#@every-node }/"
        elif [[ $line == @* ]]; then
            echo "states: unknown marker $line" >&2
            exit 2
        else
            printf '%s\n' "$line"
        fi
    done <"$1"
}

# expand_start_up trace|log START-UP SECTION CASE: the section with each
# "@start-up" line replaced by the start-up's stores or log lines.
expand_start_up() {
    awk -v kind="$1" -v settings="$settings" -v outcomes="$2" -v case_file="$4" '
        function fail(where, what) { print where ": " what > "/dev/stderr"; exit 2 }
        FILENAME == settings {
            if ($0 ~ /^#/ || $0 ~ /^[ \t]*$/) next
            # The store line shows the text as it is: only what needs no escape.
            if (NF > 2 || $2 !~ /^[A-Za-z0-9_.-]*$/) fail(settings ":" FNR, "expected \"PATH [VALUE]\"")
            rows++; path[rows] = $1; value[rows] = $2; setting[$1] = 1
            next
        }
        FILENAME == outcomes && $0 == "@every-setting not opened" {
            for (p in setting) {
                if (p in seen) fail(case_file, "start-up: " p " is listed twice")
                seen[p] = 1; unopened[p] = 1
            }
            next
        }
        FILENAME == outcomes {
            if ($0 ~ /^[ \t]*$/) next
            node = $1; outcome = substr($0, length($1) + 2)
            if (node ~ /^@/) fail(case_file, "start-up: unknown marker " $0)
            if (node in seen) fail(case_file, "start-up: " node " is listed twice")
            seen[node] = 1
            if (outcome == "not opened") {
                unopened[node] = 1
                if (!(node in setting)) kept[++kept_count] = node
            } else if (outcome ~ /^-> (-?[0-9]+|-E[A-Z]+)$/) {
                if (!(node in setting)) fail(case_file, "start-up: " node " has no start-up setting, so no start-up store")
                result[node] = substr(outcome, 4)
            } else {
                fail(case_file, "start-up: expected \"PATH not opened\" or \"PATH -> RESULT\", not \"" $0 "\"")
            }
            next
        }
        $0 == "@start-up" { start_up(); next }
        /^@/ { fail(case_file, kind ": unknown marker " $0) }
        { print }
        function start_up(   i, p, n) {
            if (kind == "log") {
                print "I TAVIK PowerHAL: TAVIK power HAL initing."
                for (i = 1; i <= kept_count; i++) print "E TAVIK PowerHAL: Error opening " kept[i] " -1"
            }
            for (i = 1; i <= rows; i++) {
                p = path[i]
                if (kind == "log") {
                    print "I TAVIK PowerHAL: Setting " p " to" (value[i] == "" ? "" : " " value[i])
                    if (p in unopened) print "E TAVIK PowerHAL: Error opening " p " -1"
                    else if (result[p] ~ /^-/) print "E TAVIK PowerHAL: Error writing to " p
                } else if (!(p in unopened)) {
                    n = length(value[i]) + 1
                    print "store " p " " n " \"" value[i] "\\0\" -> " (p in result ? result[p] : n)
                }
            }
        }
    ' "$settings" "$2" "$3"
}

# fold_start_up BLOCK LINES: LINES with the first run of BLOCK's lines
# replaced by "@start-up" (an empty BLOCK goes first).
fold_start_up() {
    awk -v block="$1" '
        FILENAME == block { want[++n] = $0; next }
        { line[++count] = $0 }
        END {
            at = 0
            for (i = 1; i + n - 1 <= count && at == 0; i++) {
                same = 1
                for (j = 1; j <= n && same; j++) same = line[i + j - 1] == want[j]
                if (same) at = i
            }
            if (at == 0) print "case-tool: the start-up is not as the start-up section says; written out in full" > "/dev/stderr"
            for (i = 1; i <= count; i++) {
                if (i == at) print "@start-up"
                if (at == 0 || i < at || i >= at + n) print line[i]
            }
            if (at == count + 1) print "@start-up"
        }
    ' "$1" "$2"
}

# The events (without their script location) and the module's log lines, the
# fixed stamps left off; trailing blanks are dropped on both sides.
module_log() {
    sed -n -e 's/^\(> .*\)  \[[^]]*\]$/\1/p' \
        -e 's/^MM-DD HH:MM:SS\.mmm   PID   TID \([A-Z] TAVIK PowerHAL: .*\)$/\1/p' "$1" |
        sed 's/[ \t]*$//'
}

# The table of the machine's files that powerhost prints without --simulate:
# its rows, blanks squeezed, then the count of failed opens with what follows
# it on one line. Nothing when the output has no such table.
real_nodes() {
    awk '
        /^nodes: this machine.s files/ { table = 1; next }
        table && /^  / { row = substr($0, 3); gsub(/  +/, " ", row); print row; next }
        table && /opens failed\./ { count = $0; counting = 1; next }
        counting && NF { count = count " " $0; next }
        counting { print count; counting = 0; table = 0 }
        END { if (counting) print count }
    ' "$1"
}

# The same table made from what powerhost prints with --simulate: a row for
# each node in the order of the module's first call on it, opened or not by
# the trace's opens, its accepted writes and last value from the simulated
# device's node table; then the count of failed opens, its first sentence
# only (the rest speaks of the machine). Nothing when the output has no
# simulated node table.
simulated_nodes() {
    awk '
        /^trace: [0-9]+ file calls/ { trace = 1; next }
        trace && /^$/ { trace = 0; next }
        trace && /^ *[0-9]+  [a-z]+ / {
            call = $2; path = $3
            if (call == "close") next
            if (!(path in row)) { row[path] = ++rows; order[rows] = path }
            if (call == "open") { opens++; if ($0 ~ / -> -1 [A-Z0-9]+$/) failed++; else opened[path] = 1 }
            next
        }
        /^nodes: state, accepted writes, last value$/ { table = 1; seen = 1; next }
        table && /^  / {
            line = substr($0, 3)
            match(line, /^[^ ]+ +[^ ]+ +[0-9]+ +/)
            split(line, field, / +/)
            device[field[1]] = field[3] " " substr(line, RLENGTH + 1)
            next
        }
        table { table = 0 }
        END {
            if (!seen) exit
            for (i = 1; i <= rows; i++) {
                p = order[i]
                line = p " " (p in opened ? "opened" : "not opened") " " (p in device ? device[p] : "0 (never written)")
                gsub(/  +/, " ", line); print line
            }
            print (failed + 0) " of " (opens + 0) " opens failed."
        }
    ' "$1"
}

# powerhost's trace of the module's file calls, as "> EVENT" and call lines
# without their numbers and script locations.
file_calls() {
    awk '
        /^trace: [0-9]+ file calls/ { trace = 1; next }
        trace && /^$/ { exit }
        trace && /^  > / { line = substr($0, 3); sub(/  \[[^]]*\]$/, "", line); print line; next }
        trace { line = $0; sub(/^ *[0-9]+  /, "", line); print line }
    ' "$1"
}

check_case() {
    local case_file=$1 dir=$2 name=${3:-} failed=0
    [[ -n $name ]] || name=$(basename "$case_file" .case)
    split_case "$case_file" "$dir/expected"
    if [[ $(cat "$dir/exit" 2>/dev/null) != 0 ]]; then
        echo "FAIL $name: powerhost exited $(cat "$dir/exit" 2>/dev/null || echo '(no exit code)'); its output:"
        sed 's/^/    /' "$dir/output" 2>/dev/null || true
        return 1
    fi
    module_log "$dir/output" >"$dir/log"
    if ! diff -u --label "$name: expected store trace" --label "$name: store trace" \
        "$dir/expected/trace" "$dir/trace"; then
        failed=1
    fi
    if ! diff -u --label "$name: expected log" --label "$name: log" \
        <(sed 's/[ \t]*$//' "$dir/expected/log") "$dir/log"; then
        failed=1
    fi
    # Where powerhost drove the machine's own files (the kernel run), its
    # table of them is held to the case's; on the simulated device, the same
    # table made from its trace and nodes, the count up to its first sentence.
    if grep -q '^nodes: state, accepted writes' "$dir/output"; then
        simulated_nodes "$dir/output" >"$dir/nodes"
        sed 's/^\([0-9]* of [0-9]* opens failed\.\).*/\1/' "$dir/expected/nodes" >"$dir/expected/nodes.compared"
    else
        real_nodes "$dir/output" >"$dir/nodes"
        cp "$dir/expected/nodes" "$dir/expected/nodes.compared"
    fi
    if [[ -s $dir/expected/nodes ]] &&
        ! diff -u --label "$name: expected nodes" --label "$name: nodes" "$dir/expected/nodes.compared" "$dir/nodes"; then
        failed=1
    fi
    file_calls "$dir/output" >"$dir/calls"
    if [[ -s $dir/expected/calls ]] &&
        ! diff -u --label "$name: expected file calls" --label "$name: file calls" "$dir/expected/calls" "$dir/calls"; then
        failed=1
    fi
    if [[ $failed -eq 0 ]]; then
        echo "ok   $name"
    else
        echo "FAIL $name (full output: $dir/output)"
    fi
    return "$failed"
}

# run_nodes CASE-NODES OUTPUT: the nodes rows of a run: powerhost's table of
# the machine's files where it printed one (the kernel run), otherwise the
# same table made from the simulated device's, whose count line is only the
# first sentence: the rest of the case's own count line, which only the
# kernel run prints, is kept.
run_nodes() {
    if ! grep -q '^nodes: state, accepted writes' "$2"; then
        real_nodes "$2"
        return
    fi
    simulated_nodes "$2" | awk -v case_nodes="$1" '
        BEGIN {
            while ((getline line < case_nodes) > 0) {
                if (line ~ /opens failed\./) { rest = line; sub(/^[^.]*opens failed\./, "", rest) }
            }
        }
        /^[0-9]+ of [0-9]+ opens failed\.$/ { print $0 rest; next }
        { print }
    '
}

# The sections before "trace:" as they are, then the trace and log of DIR,
# each with its start-up folded back into "@start-up", then its nodes (the
# case's own where the run has no table of them), and its file calls where
# the case has them.
update_case() {
    local case_file=$1 dir=$2 work
    if [[ $(cat "$dir/exit" 2>/dev/null) != 0 ]]; then
        echo "case-tool: $case_file not updated: powerhost exited $(cat "$dir/exit" 2>/dev/null || echo '(no exit code)') in $dir" >&2
        exit 1
    fi
    work=$(mktemp -d)
    split_case "$case_file" "$work/case"
    echo "@start-up" >"$work/marker"
    expand_start_up trace "$work/case/start-up" "$work/marker" "$case_file" >"$work/start-up.trace"
    expand_start_up log "$work/case/start-up" "$work/marker" "$case_file" >"$work/start-up.log"
    module_log "$dir/output" >"$work/log"
    {
        sed -n '/^trace:[ \t]*$/q;p' "$case_file"
        echo "trace:"
        fold_start_up "$work/start-up.trace" "$dir/trace" | sed 's/^/  /'
        echo "log:"
        fold_start_up "$work/start-up.log" "$work/log" | sed 's/^/  /'
        run_nodes "$work/case/nodes" "$dir/output" >"$work/nodes"
        [[ -s $work/nodes ]] || cp "$work/case/nodes" "$work/nodes"
        if [[ -s $work/nodes ]]; then
            echo "nodes:"
            sed 's/^/  /' "$work/nodes"
        fi
        if [[ -s $work/case/calls ]]; then
            echo "calls:"
            file_calls "$dir/output" | sed 's/^/  /'
        fi
    } >"$work/new"
    mv "$work/new" "$case_file"
    rm -rf "$work"
}

# update_all WORK: each case that has a run in WORK, under its name: the
# cases of this folder, and those of tests/kernel/.
update_all() {
    local run name case_file updated=0
    for run in "$1"/*/; do
        name=$(basename "$run")
        for case_file in "$here/$name.case" "$here/../kernel/$name.case"; do
            if [[ -f $case_file ]]; then
                update_case "$case_file" "$run"
                echo "updated $case_file"
                updated=$((updated + 1))
            fi
        done
    done
    [[ $updated -gt 0 ]] || { echo "case-tool: no run of a case in $1" >&2; exit 2; }
}

case ${1:-} in
    split) split_case "$2" "$3" ;;
    log) module_log "$2" ;;
    nodes) real_nodes "$2" ;;
    simulated-nodes) simulated_nodes "$2" ;;
    calls) file_calls "$2" ;;
    check) check_case "$2" "$3" "${4:-}" ;;
    update) update_case "$2" "$3" ;;
    update-all) update_all "$2" ;;
    table-nodes) table_nodes "${2:-}" ;;
    *) echo "usage: $0 split CASE DIR | log OUTPUT | nodes OUTPUT | simulated-nodes OUTPUT | calls OUTPUT | check CASE DIR [NAME] | update CASE DIR | update-all WORK | table-nodes [STATE]" >&2; exit 2 ;;
esac
