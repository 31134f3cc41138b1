# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The parallelism of every build, test and check that the project's scripts
# start: POWER_JOBS, by default the machine's core count, so that a shared
# machine can be given fewer. Scripts source this file:
#
#   jobs=$(power_jobs)   # the count, or a message and exit 2 when POWER_JOBS is not one

power_jobs() {
    local jobs=${POWER_JOBS:-$(nproc)}
    if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "${0##*/}: error: POWER_JOBS must be a positive whole number of parallel jobs, not '$jobs'" >&2
        return 2
    fi
    echo "$jobs"
}
