#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches and unpacks what the kernel run needs, into a cache folder:
# Debian's armhf armmp kernel, its headers (fixed up to build modules where
# they are unpacked) and a static busybox. Prints the unpacked root's path
# on its last line. Safe to run again: a complete cache is used as it is,
# with no download.
#
#   scripts/kernel-deps.sh [CACHE]   (default ${POWER_CACHE:-$HOME/.cache/ovrapower}/kernel)
set -euo pipefail

cache=$(realpath -m "${1:-${POWER_CACHE:-$HOME/.cache/ovrapower}/kernel}")
root=$cache/root
say() { echo "kernel-deps: $*" >&2; }
# shellcheck source=lib/packages.sh
. "$(dirname "$0")/lib/packages.sh"

# The host's kbuild that the headers build modules with, by the name the
# headers give it.
kbuild_of() {
    readlink "$1/scripts" | sed -n 's|.*lib/\(linux-kbuild-[^/]*\)/scripts$|\1|p'
}

complete() {
    [[ -f $root/abi ]] || return 1
    local abi
    abi=$(cat "$root/abi")
    [[ -f $root/boot/vmlinuz-$abi && -x $root/bin/busybox &&
        -f $root/usr/src/linux-headers-$abi/Makefile.fixed ]]
}

if complete; then
    abi=$(cat "$root/abi")
    install_packages "$(kbuild_of "$root/usr/src/linux-headers-$abi")"
    say "using $root (kernel $abi)"
    echo "$root"
    exit 0
fi

# Package lists for armhf in a private apt state, so dpkg gets no new
# architecture and the machine's own lists stay as they are.
lists=$cache/apt/lists cache_dir=$cache/apt/cache
mkdir -p "$lists/partial" "$cache_dir/archives/partial" "$cache/debs"
apt_opts=(-q -o "Dir::State::Lists=$lists" -o "Dir::Cache=$cache_dir"
    -o APT::Architecture=armhf -o APT::Architectures::=armhf)

say "armhf package lists into $lists"
if ! apt-get "${apt_opts[@]}" "${apt_as_caller[@]}" update >"$cache/apt-update.log" 2>&1 ||
    grep -q '^\(W\|E\): Failed' "$cache/apt-update.log"; then
    say "error: cannot fetch Debian's armhf package lists (see $cache/apt-update.log);"
    say "the kernel run needs Debian's package registry once, then runs from the cache"
    exit 1
fi

abi=$(apt-cache "${apt_opts[@]}" depends linux-image-armmp |
    sed -n 's/.*Depends: linux-image-\(.*-armmp\)$/\1/p' | head -n1)
if [[ -z $abi ]]; then
    say "error: no linux-image-armmp for armhf in the package lists"
    exit 1
fi
common=$(apt-cache "${apt_opts[@]}" depends "linux-headers-$abi" |
    sed -n 's/.*Depends: \(linux-headers-.*-common\)$/\1/p' | head -n1)
packages=("linux-image-$abi" "linux-headers-$abi" "$common" busybox-static)

rm -f "$cache"/debs/*.deb
if ! download_packages "$cache/debs" "${apt_opts[@]}" -- "${packages[@]}"; then
    say "error: download of ${packages[*]} failed"
    exit 1
fi

say "unpacking into $root"
rm -rf "$root"
mkdir -p "$root"
for deb in "$cache"/debs/*.deb; do
    dpkg -x "$deb" "$root"
done
# The run boots from an initramfs and loads no module of the kernel's own.
rm -rf "$root/lib/modules"/*/kernel "$root/usr/share/doc"

# The headers include their common half and reach kbuild's scripts by
# absolute paths under /usr; point them at this copy and the host's kbuild.
headers=$root/usr/src/linux-headers-$abi
sed -i "s|^include /usr/src/|include $root/usr/src/|" "$headers/Makefile"
mkdir -p "$root/usr/lib"
kbuild=$(kbuild_of "$headers")
install_packages "$kbuild"
ln -sfn "/usr/lib/$kbuild" "$root/usr/lib/$kbuild"
touch "$headers/Makefile.fixed"
echo "$abi" >"$root/abi"

say "kernel $abi: $(du -sh "$cache/debs" | cut -f1) downloaded"
echo "$root"
