# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The part of a script's work its first argument names. Scripts source this
# file:
#
#   what=$(phase_of "${1:-all}" build test all)   # the word, or the usage and exit 2

phase_of() {
    local given=$1 choice
    shift
    for choice; do
        if [[ $given == "$choice" ]]; then
            echo "$given"
            return 0
        fi
    done
    local IFS='|'
    echo "usage: $0 [$*]" >&2
    return 2
}
