# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Runs a job's steps as a graph rather than a line: a step starts once the
# steps it needs have passed and the slots it takes are free, beside the
# others, each in a process group of its own with its output in a log of its
# own. A step runs with POWER_JOBS set to the slots it holds, so that the
# builds and tests inside it take that many jobs, and all the steps running
# at once hold at most the slots given to graph_run. The first failure ends
# the steps still running (their process groups, by the ids this shell
# started them with), prints the failing step's log whole and names it.
# Scripts source this file:
#
#   graph_step NAME SLOTS NEEDS COMMAND...   NEEDS: step names parted by blanks,
#                                            or ""; SLOTS: at most graph_run's
#   graph_run LOG_DIR SLOTS                  status 0 when every step passed
#
# Steps are tried in the order they were declared, and each that is ready
# starts if its slots are free: declare first what the longest chain needs
# first.

graph_names=()
graph_failed_step=
declare -A graph_slots=() graph_needs=() graph_command=() graph_state=() graph_took=()

graph_say() { echo "${0##*/}: $*"; }

graph_step() {
    local name=$1 slots=$2 needs=$3
    shift 3
    graph_names+=("$name")
    graph_slots[$name]=$slots
    graph_needs[$name]=$needs
    graph_command[$name]=$(printf '%q ' "$@")
    graph_state[$name]=waiting
}

# Whether every step this one needs has passed.
graph_ready() {
    local need
    for need in ${graph_needs[$1]}; do
        [[ ${graph_state[$need]} == passed ]] || return 1
    done
}

graph_run() {
    local logs=$1 pool=$2 free=$2 name pid status slots need failed=
    local -A pid_of=() name_of=() began=()
    for name in "${graph_names[@]}"; do
        for need in ${graph_needs[$name]}; do
            [[ -n ${graph_state[$need]:-} ]] || { graph_say "error: step $name needs $need, which is no step"; return 2; }
        done
    done
    mkdir -p "$logs"
    # SIGINT or SIGTERM here ends the steps still running, then this shell.
    trap 'graph_end_all; trap - INT TERM; kill -INT $$' INT
    trap 'graph_end_all; trap - INT TERM; kill -TERM $$' TERM
    # TERM first; a group still there five seconds on is killed, and so is
    # anything left of it once its first process has ended.
    graph_end_all() {
        local groups=("${pid_of[@]}") group watchdog name
        [[ ${#groups[@]} -gt 0 ]] || return 0
        # By its own id too: a step started a moment ago may not lead its
        # group yet.
        for group in "${groups[@]}"; do
            kill -TERM -- "-$group" 2>/dev/null || kill -TERM "$group" 2>/dev/null || true
        done
        # A group of its own too, so that ending it ends its sleep.
        # shellcheck disable=SC2016 # the inner shell expands $group
        setsid bash -c 'sleep 5; for group; do kill -KILL -- "-$group" 2>/dev/null; done' watchdog "${groups[@]}" &
        watchdog=$!
        for name in "${!pid_of[@]}"; do
            wait "${pid_of[$name]}" 2>/dev/null || true
            graph_state[$name]=ended
            unset "pid_of[$name]"
        done
        kill -- "-$watchdog" 2>/dev/null || kill "$watchdog" 2>/dev/null || true
        wait "$watchdog" 2>/dev/null || true
        for group in "${groups[@]}"; do
            kill -KILL -- "-$group" 2>/dev/null || true
        done
    }

    while true; do
        if [[ -z $failed ]]; then
            for name in "${graph_names[@]}"; do
                if [[ ${graph_state[$name]} != waiting ]] || ! graph_ready "$name"; then
                    continue
                fi
                slots=${graph_slots[$name]}
                ((slots <= pool)) || slots=$pool
                ((slots <= free)) || continue
                free=$((free - slots))
                graph_state[$name]=running
                began[$name]=$(date +%s)
                graph_say "start $name (${slots} of $pool slots; log $logs/$name.log)"
                # setsid: a process group of its own (its id is the step's), so
                # that ending it ends what it started.
                POWER_JOBS=$slots setsid bash -c "${graph_command[$name]}" </dev/null >"$logs/$name.log" 2>&1 &
                pid_of[$name]=$!
                name_of[$!]=$name
                graph_slots[$name]=$slots
            done
        fi
        [[ ${#pid_of[@]} -gt 0 ]] || break
        status=0
        wait -n -p pid "${pid_of[@]}" || status=$?
        name=${name_of[$pid]}
        unset "pid_of[$name]" "name_of[$pid]"
        free=$((free + graph_slots[$name]))
        graph_took[$name]=$(($(date +%s) - began[$name]))
        if [[ $status -eq 0 ]]; then
            graph_state[$name]=passed
            graph_say "passed $name in ${graph_took[$name]} s"
        else
            graph_state[$name]=failed
            failed=$name
            graph_failed_step=$name
            graph_say "FAILED $name (exit $status) after ${graph_took[$name]} s; ending the steps still running"
            graph_end_all
        fi
    done
    trap - INT TERM

    if [[ -n $failed ]]; then
        graph_say "the log of $failed, whole ($logs/$failed.log):"
        cat "$logs/$failed.log"
        return 1
    fi
    for name in "${graph_names[@]}"; do
        if [[ ${graph_state[$name]} != passed ]]; then
            graph_say "error: $name never started: a step it needs did not pass"
            return 1
        fi
    done
}

# The step that failed; nothing when none did.
graph_failed() { echo "$graph_failed_step"; }

# The time each step took, in the order declared.
graph_times() {
    local name
    for name in "${graph_names[@]}"; do
        [[ -z ${graph_took[$name]:-} ]] || printf '  %-22s %5d s\n' "$name" "${graph_took[$name]}"
    done
}
