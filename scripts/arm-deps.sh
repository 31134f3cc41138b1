#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the 32-bit ARM cross build needs and unpacks the armel log,
# seccomp and benchmark libraries into the folder given as $1 (the ARM build
# tree's armel-root), with GoogleTest built by the cross compiler.
# Safe to run again; uses sudo for the system steps when not root.
#
#   scripts/arm-deps.sh build-arm/armel-root
#
# The armel .debs and the cross-built GoogleTest are kept in
# ${POWER_CACHE:-$HOME/.cache/ovrapower}/arm (ARM_DEPS_CACHE for the .debs
# alone), so that a fresh clone downloads and builds neither again.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 <armel-root folder>" >&2
    exit 2
fi

dest=$(realpath -m "$1")
arm_cache=$(realpath -m "${POWER_CACHE:-$HOME/.cache/ovrapower}/arm")
cache=$(realpath -m "${ARM_DEPS_CACHE:-$arm_cache/armel-debs}")
project=$(realpath "$(dirname "$0")/..")
cross_lib=/usr/arm-linux-gnueabi/lib
armel_lib=$dest/usr/lib/arm-linux-gnueabi

say() { echo "arm-deps: $*"; }

# 1. Cross compiler and user-mode emulator; dpkg learns the armel
#    architecture, for the package lists only.
# shellcheck source=lib/packages.sh
. "$(dirname "$0")/lib/packages.sh"
# shellcheck source=lib/jobs.sh
. "$(dirname "$0")/lib/jobs.sh"
power_jobs >/dev/null
install_groups arm

# Multiarch install of armel packages fails (the mirror's armel libc lags the
# host's), so fetch the .debs and unpack them instead.
# The .deb apt-get download writes for a package's candidate version, as the
# package lists give it (an epoch's colon written %3a).
deb_file() {
    local version
    version=$(apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)
    [[ -n $version ]] || return 1
    echo "$cache/${1%%:*}_${version//:/%3a}_armel.deb"
}

fetch_unpack() {
    local pkg deb missing=()
    mkdir -p "$cache" "$dest"
    for pkg in "$@"; do
        deb=$(deb_file "$pkg") && [[ -f $deb ]] && continue
        # Drop older downloads so each package matches exactly one .deb below.
        rm -f "$cache/${pkg%%:*}"_*_armel.deb
        missing+=("$pkg")
    done
    if [[ ${#missing[@]} -gt 0 ]]; then
        apt_update_once
        download_packages "$cache" -- "${missing[@]}"
    else
        say "$* from the cache in $cache"
    fi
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

# 4. GoogleTest, built from Debian's sources with the cross compiler and the
#    project's toolchain file once for each version of both, then copied in.
gtest_sources=/usr/src/googletest
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
compiler_version=$(arm-linux-gnueabi-g++ -dumpfullversion)
toolchain=$project/cmake/toolchain-arm-linux-gnueabi.cmake
gtest_key=$gtest_version-gcc$compiler_version-$(sha256sum "$toolchain" | cut -c1-12)
gtest_cache=$arm_cache/googletest-$gtest_key
if [[ -f $dest/usr/lib/arm-linux-gnueabi/cmake/GTest/GTestConfig.cmake ]]; then
    say "GoogleTest already in $dest"
else
    if [[ ! -f $gtest_cache/lib/arm-linux-gnueabi/cmake/GTest/GTestConfig.cmake ]]; then
        say "building GoogleTest $gtest_version with arm-linux-gnueabi-g++ $compiler_version into $gtest_cache"
        work=$(mktemp -d "$arm_cache/googletest-build.XXXXXX")
        cmake -S "$gtest_sources" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$work/install" \
            -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabi -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >"$work/configure.log" ||
            { cat "$work/configure.log" >&2; exit 1; }
        cmake --build "$work" -j "$(power_jobs)" >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
        cmake --install "$work" >/dev/null
        # In one step, so that a build cut short leaves no half cache; where
        # another run got there first, its copy stands.
        rm -rf "$gtest_cache"
        mv -T "$work/install" "$gtest_cache" 2>/dev/null || true
        rm -rf "$work"
    else
        say "GoogleTest from the cache in $gtest_cache"
    fi
    mkdir -p "$dest/usr"
    cp -a "$gtest_cache/." "$dest/usr/"
fi

say "done: armel liblog in $armel_lib/android, libseccomp, libbenchmark and GoogleTest in $armel_lib"
