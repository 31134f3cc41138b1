#!/usr/bin/env bash
# Installs what the project needs and is missing. Safe to run twice.
#   scripts/setup.sh [host|arm|kernel|device|all]   (default: all)
set -euo pipefail

what=${1:-all}

host_packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  android-liblog-dev
  valgrind strace clang-tidy clang-format cppcheck checksec binutils
)
arm_packages=(g++-arm-linux-gnueabi qemu-user)
# The kernel run: the emulator, kbuild for Debian's kernel headers, the
# compiler those headers name, and cpio for the initramfs.
kernel_packages=(qemu-system-arm linux-kbuild-6.1 gcc-12-arm-linux-gnueabi cpio)
# The platform build system's own parsers (androidmk, bpfmt), built from
# source; make, clang, the armel C library and liblog's header to read and
# compile Android.mk as a tree does.
device_packages=(golang-go golang-android-soong-dev golang-github-google-blueprint-dev
  make clang g++-arm-linux-gnueabi android-liblog-dev)

case "$what" in
  host) wanted=("${host_packages[@]}") ;;
  arm) wanted=("${arm_packages[@]}") ;;
  kernel) wanted=("${arm_packages[@]}" "${kernel_packages[@]}") ;;
  device) wanted=("${device_packages[@]}") ;;
  all) wanted=("${host_packages[@]}" "${arm_packages[@]}" "${kernel_packages[@]}" "${device_packages[@]}") ;;
  *) echo "usage: $0 [host|arm|kernel|device|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present"
  exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
