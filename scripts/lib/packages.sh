# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Installs Debian packages for the project's scripts, which source this file:
# apt-get, with sudo when not root, and at most one `apt-get update` a run
# (the script that sources this and the scripts it starts). Also the home of
# the package groups. Messages go to standard error, so that a script's
# output stays its own.
#
#   install_groups GROUP...     build, host, arm, kernel, device or all
#   install_packages PACKAGE... those that are not installed yet
#   apt_update_once
#   download_packages DIR [APT-GET OPTION...] -- PACKAGE...   .debs into DIR, not installed
#   as_root COMMAND...

# Configure, build and test the project on the host; libseccomp for the
# module's process's system call filter.
packages_build=(cmake ninja-build g++ binutils libgtest-dev libgmock-dev googletest libbenchmark-dev
    android-liblog-dev libseccomp-dev strace)
# Besides, the host's checks: clang and its tools, the fuzzer's runtime,
# valgrind for the instruction counts, checksec for the hardening, shellcheck
# for the scripts.
packages_host=("${packages_build[@]}" clang libclang-rt-14-dev valgrind clang-tidy clang-format cppcheck
    checksec shellcheck)
# The 32-bit ARM cross build (armel) and its user-mode emulator.
packages_arm=(g++-arm-linux-gnueabi qemu-user)
# The kernel run: the emulator, kbuild for Debian's kernel headers, the
# compiler those headers name, and cpio for the initramfs.
packages_kernel=(qemu-system-arm linux-kbuild-6.1 gcc-12-arm-linux-gnueabi cpio)
# The platform build system's own parsers (androidmk, bpfmt), built from
# source; make, clang, the armel C library and liblog's header to read and
# compile Android.mk as a tree does.
packages_device=(golang-go golang-android-soong-dev golang-github-google-blueprint-dev
    make clang g++-arm-linux-gnueabi android-liblog-dev)

# As root apt drops to its own user for downloads, which cannot write to a
# folder of ours.
apt_as_caller=()
[[ $EUID -ne 0 ]] || apt_as_caller=(-o APT::Sandbox::User=root)
# Wait for another apt or dpkg to finish rather than fail at once.
apt_wait=(-o DPkg::Lock::Timeout=300)

packages_say() { echo "packages: $*" >&2; }

as_root() {
    if [[ $EUID -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        packages_say "error: '$*' needs root, and sudo is not installed"
        return 1
    fi
}

# Exported, so that the scripts this one starts do not update again.
apt_update_once() {
    [[ -z ${POWER_APT_UPDATED:-} ]] || return 0
    packages_say "apt-get update"
    as_root apt-get "${apt_wait[@]}" update -qq >&2
    export POWER_APT_UPDATED=1
}

install_packages() {
    install_missing "" "$@"
}

# install_missing LABEL PACKAGE...
install_missing() {
    local label=${1:+" for $1"} package status missing=()
    shift
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ $status == *'install ok installed'* ]] || missing+=("$package")
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        echo "packages$label: all $# installed" >&2
        return 0
    fi
    apt_update_once
    echo "packages$label: installing ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The ARM build unpacks armel packages that it downloads; their lists come
# with the next update once dpkg knows the architecture.
add_architecture() {
    [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" $1 "* ]] || return 0
    packages_say "dpkg --add-architecture $1"
    as_root dpkg --add-architecture "$1"
    unset POWER_APT_UPDATED
}

install_groups() {
    local group groups=() wanted=() unique=()
    for group in "${@:-all}"; do
        if [[ $group == all ]]; then
            groups+=(host arm kernel device)
        else
            groups+=("$group")
        fi
    done
    for group in "${groups[@]}"; do
        case $group in
            build) wanted+=("${packages_build[@]}") ;;
            host) wanted+=("${packages_host[@]}") ;;
            arm)
                add_architecture armel || return 1
                wanted+=("${packages_arm[@]}")
                ;;
            kernel) wanted+=("${packages_kernel[@]}") ;;
            device) wanted+=("${packages_device[@]}") ;;
            *)
                packages_say "error: no package group '$group' (build, host, arm, kernel, device, all)"
                return 2
                ;;
        esac
    done
    mapfile -t unique < <(printf '%s\n' "${wanted[@]}" | sort -u)
    install_missing "${*:-all}" "${unique[@]}"
}

download_packages() {
    local dir=$1 options=()
    shift
    while [[ $# -gt 0 && $1 != -- ]]; do
        options+=("$1")
        shift
    done
    [[ ${1:-} == -- ]] || { packages_say "error: download_packages DIR [OPTION...] -- PACKAGE..."; return 2; }
    shift
    mkdir -p "$dir"
    packages_say "downloading $* into $dir"
    (cd "$dir" && apt-get -q "${apt_as_caller[@]}" "${options[@]}" download "$@" >&2)
}
