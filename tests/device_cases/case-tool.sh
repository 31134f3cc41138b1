#!/usr/bin/env bash
# The device case table's one parser and checker, for the simulated device
# (run-simulated.sh) and the kernel run (scripts/test-kernel.sh).
#
#   case-tool.sh split CASE DIR     CASE file -> DIR/{states,stdin,script,trace,log}
#   case-tool.sh log OUTPUT         powerhost's output -> its events and module log lines
#   case-tool.sh check CASE DIR     compares DIR/{trace,output,exit} with CASE; diff on failure
#   case-tool.sh update CASE DIR    rewrites CASE's trace and log sections from DIR (review the diff)
#
# A case file has sections, each a line "NAME:" followed by lines indented
# by two spaces: states (profile lines "PATH STATE"), stdin ("open" or
# "closed"), script (powerhost's event lines), trace (the expected store()
# trace) and log (the expected events and module log lines). Lines starting
# with "#" at the left margin are comments.
set -euo pipefail

split_case() {
    local case_file=$1 dir=$2
    mkdir -p "$dir"
    awk -v dir="$dir" '
        /^#/ { next }
        /^[a-z]+:[ \t]*$/ { section = $0; sub(/:.*/, "", section); printf "" > (dir "/" section); next }
        /^  / { if (section == "") { print FILENAME ": text before a section" > "/dev/stderr"; exit 2 }
                print substr($0, 3) >> (dir "/" section); next }
        /^[ \t]*$/ { next }
        { print FILENAME ":" NR ": expected \"NAME:\" or a line indented by two spaces" > "/dev/stderr"; exit 2 }
    ' "$case_file"
    local part
    for part in states stdin script trace log; do
        [[ -f $dir/$part ]] || { echo "$case_file: no \"$part:\" section" >&2; exit 2; }
    done
}

# The events (without their script location) and the module's log lines, the
# fixed stamps left off; trailing blanks are dropped on both sides.
module_log() {
    sed -n -e 's/^\(> .*\)  \[[^]]*\]$/\1/p' \
        -e 's/^MM-DD HH:MM:SS\.mmm   PID   TID \([A-Z] TAVIK PowerHAL: .*\)$/\1/p' "$1" |
        sed 's/[ \t]*$//'
}

check_case() {
    local case_file=$1 dir=$2 name failed=0
    name=$(basename "$case_file" .case)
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
    if [[ $failed -eq 0 ]]; then
        echo "ok   $name"
    else
        echo "FAIL $name (full output: $dir/output)"
    fi
    return "$failed"
}

# The sections before "trace:" as they are, then the trace and log of DIR.
update_case() {
    local case_file=$1 dir=$2 new
    new=$(mktemp)
    sed -n '/^trace:[ \t]*$/q;p' "$case_file" >"$new"
    { echo "trace:"; sed 's/^/  /' "$dir/trace"; echo "log:"; module_log "$dir/output" | sed 's/^/  /'; } >>"$new"
    mv "$new" "$case_file"
}

case ${1:-} in
    split) split_case "$2" "$3" ;;
    log) module_log "$2" ;;
    check) check_case "$2" "$3" ;;
    update) update_case "$2" "$3" ;;
    *) echo "usage: $0 split CASE DIR | log OUTPUT | check CASE DIR | update CASE DIR" >&2; exit 2 ;;
esac
