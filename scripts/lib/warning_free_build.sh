# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# A build of the whole project that must show no compiler warning: the
# project's own targets fail on theirs (POWER_WERROR), and any that still
# show came from elsewhere and are counted all the same. Scripts source this
# file:
#
#   say TEXT...                       # "check-clang: TEXT": the script's name, then TEXT
#   warning_free_build BUILD_DIR JOBS  # the log in BUILD_DIR/build.log; status 1, the
#                                     # warnings shown, when it fails or warns

say() {
    local name=${0##*/}
    echo "${name%.sh}: $*"
}

warning_free_build() {
    local build=$1 jobs=$2
    local log=$build/build.log status=0 warnings
    say "build"
    cmake --build "$build" -j "$jobs" >"$log" 2>&1 || status=$?
    warnings=$(grep -cE '(warning|error): ' "$log" || true)
    say "$warnings compiler warnings"
    if [[ $status -ne 0 || $warnings -ne 0 ]]; then
        if [[ $warnings -ne 0 ]]; then
            grep -E -B2 -A6 '(warning|error): ' "$log" | head -n 80 || true
        else
            tail -n 40 "$log"
        fi
        say "FAILED (the whole build: $log)"
        return 1
    fi
}
