#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiles the module of an Android.mk as an API-24 tree compiles it for its
# armv7-a devices (Thumb-2, soft-float ABI). GNU make reads Android.mk
# through the stand-ins of tree/; clang 14, held to what the tree's clang 3.8
# has, compiles each of LOCAL_SRC_FILES with the tree's -std= first, then
# LOCAL_CFLAGS and LOCAL_CPPFLAGS. The same sources are compiled once more at
# the level of the tree's GCC 4.9 fallback (gnu++11), with the cross g++:
# its level, not its compiler. An error, a warning or a -std= that clang 3.8
# does not know fails. Paths are from the project's top; exit 1 is a fault in
# the module, 2 one in the call.
#   scripts/device-build/compile.sh path/to/Android.mk OUT-DIR
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 path/to/Android.mk OUT-DIR" >&2
  exit 2
fi
android_mk=$1
out=$2
cd "$(dirname "$0")/../.."

say() { echo "compile: $*"; }
failures=0
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

# The -std= values that clang 3.8 knows.
clang38_std=(
  c89 c90 gnu89 gnu90 iso9899:1990 iso9899:199409
  c99 c9x gnu99 gnu9x iso9899:1999 iso9899:199x
  c11 c1x gnu11 gnu1x iso9899:2011 iso9899:201x
  c++98 c++03 gnu++98 c++0x c++11 gnu++0x gnu++11
  c++1y c++14 gnu++1y gnu++14 c++1z gnu++1z
)
# Constructs newer than each level, as errors: for clang 3.8, what clang 14
# calls C++17 and C++20 (bar designated initialisers in declaration order,
# which clang 3.8 takes as C99's); for the fallback, all after C++11.
clang38_level=(-Werror=c++17-extensions -Werror=c++20-extensions -Wno-c++20-designator)
gcc_fallback_level=(-Werror=c++14-extensions -Werror=c++17-extensions -Werror=c++20-extensions)

# The device's ABI, as the cross build states it.
abi_flags=$(sed -n 's/^set(ARM_ABI_FLAGS "\(.*\)")$/\1/p' cmake/toolchain-arm-linux-gnueabi.cmake)
if [[ -z $abi_flags ]]; then
  say "no ARM_ABI_FLAGS in cmake/toolchain-arm-linux-gnueabi.cmake" >&2
  exit 2
fi
read -ra abi <<<"$abi_flags"
# The tree's system headers: its C library (here the armel glibc of the cross
# toolchain), the compiler's own, the hardware headers (sdk/include stands in)
# and <android/log.h>; nothing of the host's /usr/include.
sysroot=/usr/arm-linux-gnueabi
system_includes=(-isystem "$sysroot/include" -isystem sdk/include -isystem /usr/include/android)
clang_includes=(-nostdinc -isystem "$(clang++-14 -print-resource-dir)/include" "${system_includes[@]}")
gcc_includes=(-nostdinc -isystem "$(arm-linux-gnueabi-g++ -print-file-name=include)" "${system_includes[@]}")

say "make reads $android_mk"
listing=$(make -s -f scripts/device-build/tree/build.mk ANDROID_MK="$android_mk") || {
  say "FAILED: make could not read $android_mk"
  exit 1
}
declare -A var=()
modules=0
while IFS= read -r line; do
  if [[ $line == MODULE ]]; then
    modules=$((modules + 1))
  else
    var[${line%%=*}]=${line#*=}
  fi
done <<<"$listing"
if [[ $modules -ne 1 ]]; then
  say "FAILED: $android_mk defines $modules modules, want 1"
  exit 1
fi
if [[ -z ${var[LOCAL_PATH]:-} ]]; then
  say "FAILED: $android_mk sets no LOCAL_PATH"
  exit 1
fi
if [[ ${var[LOCAL_CLANG]:-} == false ]]; then
  say "FAILED: LOCAL_CLANG := false: the tree would build it with GCC 4.9, which is not here"
  exit 1
fi

read -ra cflags <<<"${var[LOCAL_CFLAGS]:-}"
read -ra cppflags <<<"${var[LOCAL_CPPFLAGS]:-}"
read -ra sources <<<"${var[LOCAL_SRC_FILES]:-}"
read -ra local_includes <<<"${var[LOCAL_C_INCLUDES]:-}"
includes=()
for folder in "${local_includes[@]}"; do
  includes+=(-I "$folder")
done
# No runtime: not even the C++ library's headers.
[[ ${var[LOCAL_CXX_STL]:-} != none ]] || includes+=(-nostdinc++)

for option in "-std=${var[TREE_CPP_STD]}" "${cflags[@]}" "${cppflags[@]}"; do
  [[ $option == -std=* ]] || continue
  value=${option#-std=}
  known=0
  for std in "${clang38_std[@]}"; do
    [[ $value != "$std" ]] || known=1
  done
  [[ $known -eq 1 ]] || fail "clang 3.8 does not know -std=$value"
done
if [[ ${#sources[@]} -eq 0 ]]; then
  fail "no LOCAL_SRC_FILES"
fi
[[ $failures -eq 0 ]] || exit 1

mkdir -p "$out/clang" "$out/gcc"
# compile TOOL OBJECT SOURCE FLAGS...: any output at all is a fault.
compile() {
  local tool=$1 object=$2 source=$3 output status=0
  shift 3
  output=$("$tool" "$@" -c "$source" -o "$object" 2>&1) || status=$?
  if [[ $status -ne 0 || -n $output ]]; then
    echo "$output"
    fail "$tool: $source"
  fi
}
for source in "${sources[@]}"; do
  path=${var[LOCAL_PATH]}/$source
  if [[ ! -f $path ]]; then
    fail "LOCAL_SRC_FILES names $source, which is not there ($path)"
    continue
  fi
  if [[ $source != *.cpp ]]; then
    fail "$source: only C++ sources (.cpp) are compiled here"
    continue
  fi
  object=${source//\//_}.o
  say "clang 3.8's level, -std=${var[TREE_CPP_STD]}: $path"
  compile clang++-14 "$out/clang/$object" "$path" --target=armv7a-linux-gnueabi "${abi[@]}" \
    -O2 -fPIC "${clang_includes[@]}" "${includes[@]}" \
    "-std=${var[TREE_CPP_STD]}" "${cflags[@]}" "${cppflags[@]}" "${clang38_level[@]}"
  say "the GCC 4.9 fallback's level (with g++ 12), -std=${var[TREE_GCC_CPP_STD]}: $path"
  compile arm-linux-gnueabi-g++ "$out/gcc/$object" "$path" "${abi[@]}" \
    -O2 -fPIC "${gcc_includes[@]}" "${includes[@]}" \
    "-std=${var[TREE_GCC_CPP_STD]}" "${cflags[@]}" "${cppflags[@]}" "${gcc_fallback_level[@]}"
done

if [[ $failures -ne 0 ]]; then
  say "FAILED ($failures)"
  exit 1
fi
say "${#sources[@]} sources compiled at both levels of the tree"
