#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the 32-bit ARM cross build needs and unpacks the armel log,
# seccomp and benchmark libraries into the folder given as $1 (the ARM build
# tree's armel-root).
# Safe to run again; uses sudo for the system steps when not root.
#
#   scripts/arm-deps.sh build-arm/armel-root
#
# The armel .debs go to $ARM_DEPS_CACHE (default: next to $1, "armel-debs").
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 <armel-root folder>" >&2
    exit 2
fi

dest=$(realpath -m "$1")
cache=$(realpath -m "${ARM_DEPS_CACHE:-$(dirname "$dest")/armel-debs}")
cross_lib=/usr/arm-linux-gnueabi/lib
armel_lib=$dest/usr/lib/arm-linux-gnueabi

say() { echo "arm-deps: $*"; }

# 1. Cross compiler and user-mode emulator; dpkg learns the armel
#    architecture, for the package lists only.
# shellcheck source=lib/packages.sh
. "$(dirname "$0")/lib/packages.sh"
install_groups arm

# Multiarch install of armel packages fails (the mirror's armel libc lags the
# host's), so fetch the .debs and unpack them instead.
fetch_unpack() {
    local pkg deb
    mkdir -p "$cache" "$dest"
    # Drop older downloads so each package matches exactly one .deb below.
    for pkg in "$@"; do
        rm -f "$cache/${pkg%%:*}"_*_armel.deb
    done
    apt_update_once
    download_packages "$cache" -- "$@"
    for pkg in "$@"; do
        for deb in "$cache/${pkg%%:*}"_*_armel.deb; do
            say "unpacking $(basename "$deb") into $dest"
            dpkg -x "$deb" "$dest"
        done
    done
}

# 2. The armel log library, libseccomp (powerhost's filter for the module's
#    sandbox), and Google Benchmark (prebuilt, so the ARM build can run
#    benchmarks too). Skipped when already unpacked.
unpack_once() {
    local marker=$1
    shift
    if [[ -e $dest/$marker ]]; then
        say "$marker already unpacked in $dest"
    else
        fetch_unpack "$@"
    fi
}
unpack_once usr/include/android/android/log.h android-liblog-dev:armel android-liblog:armel
unpack_once usr/lib/arm-linux-gnueabi/android/liblog.so.0 android-liblog:armel
unpack_once usr/include/seccomp.h libseccomp-dev:armel libseccomp2:armel
unpack_once usr/lib/arm-linux-gnueabi/cmake/benchmark/benchmarkConfig.cmake \
    libbenchmark-dev:armel libbenchmark1debian:armel

# 3. Their run-time C++ dependencies: normally from the cross toolchain.
declare -A deb_of=([libstdc++.so.6]=libstdc++6 [libgcc_s.so.1]=libgcc-s1)
for lib in $(arm-linux-gnueabi-readelf -d "$armel_lib/android/liblog.so.0" \
                 "$armel_lib"/libbenchmark.so.* |
             sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
    if [[ -e $cross_lib/$lib ]]; then
        say "$lib comes from $cross_lib"
    elif [[ -e $armel_lib/$lib || -e $dest/lib/arm-linux-gnueabi/$lib ]]; then
        say "$lib already unpacked in $dest"
    elif [[ -n ${deb_of[$lib]:-} ]]; then
        say "$lib missing from $cross_lib; fetching ${deb_of[$lib]}:armel"
        fetch_unpack "${deb_of[$lib]}:armel"
    else
        say "error: $lib (needed by liblog or libbenchmark) not found for armel" >&2
        exit 1
    fi
done

say "done: armel liblog in $armel_lib/android, libseccomp and libbenchmark in $armel_lib"
