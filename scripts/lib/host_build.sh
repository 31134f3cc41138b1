# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The host build, build/: the project as a user builds it (the default
# generator, a Release build), with the project's warnings as errors. The
# test command's host suite and install check, the hardening check and the
# demo all use this one tree. Scripts source this file:
#
#   configure_host_build [BUILD_DIR]   (default: build)

# Whether the tree's cache names the Makefiles generator.
host_build_has_makefiles() { grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$1/CMakeCache.txt"; }

configure_host_build() {
    local build=${1:-build}
    # A cache from another generator cannot be reused.
    if [[ -f $build/CMakeCache.txt ]] && ! host_build_has_makefiles "$build"; then
        echo "${0##*/}: $build/ was configured with another generator; configuring it anew" >&2
        rm -rf "$build"
    fi
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPOWER_WERROR=ON >/dev/null
    host_build_has_makefiles "$build" || {
        echo "${0##*/}: error: the default generator is not Unix Makefiles here" >&2
        return 1
    }
}
