#!/usr/bin/env bash
# Checks the device-tree build files with the platform build system's own
# parsers, built offline from Debian's Go sources into build-device/go:
# `bpfmt -d Android.bp` must print nothing, `androidmk` must convert
# Android.mk without a translation error, and the converted module, Android.bp
# and CMake's target (its file API reply, build-device/cmake) must agree on
# name, sources, include folders, libraries, install path, compile flags and
# link hardening, neither device file pinning a language standard and CMake
# compiling at the tree's. Also shows that the comparison fails on copies
# that drift in one thing. Safe to run twice.
#   scripts/check-device-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build-device
say() { echo "check-device-build: $*"; }

scripts/setup.sh device

say "build androidmk, bpfmt and the comparison (GOPATH mode, offline) into $build/go"
mkdir -p "$build/go"
export GO111MODULE=off GOPATH=/usr/share/gocode GOCACHE=$build/go/cache GOFLAGS= GOPROXY=off
go build -o "$build/go/androidmk" android/soong/androidmk/cmd
go build -o "$build/go/bpfmt" github.com/google/blueprint/bpfmt
go build -o "$build/go/compare" scripts/device-build/compare.go

failures=0
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

say "bpfmt -d Android.bp"
diff=$("$build/go/bpfmt" -d Android.bp) || fail "bpfmt could not parse Android.bp"
if [[ -n $diff ]]; then
  fail "Android.bp is not in bpfmt's layout:"
  echo "$diff"
fi

say "androidmk Android.mk"
converted=$build/Android.mk.bp
"$build/go/androidmk" Android.mk >"$converted" || fail "androidmk could not convert Android.mk"
if grep -n 'ANDROIDMK TRANSLATION ERROR' "$converted"; then
  fail "androidmk could not translate all of Android.mk"
fi

# configure SOURCE BUILD: the module alone, with a file API reply in BUILD.
configure() {
  mkdir -p "$2/.cmake/api/v1/query"
  touch "$2/.cmake/api/v1/query/codemodel-v2"
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib \
    -DPOWER_BUILD_TESTS=OFF -DPOWER_BUILD_TOOLS=OFF -DPOWER_BUILD_BENCH=OFF >"$2/configure.log"
}
say "configure $build/cmake for CMake's file API (the module alone)"
configure . "$build/cmake"
reply=$build/cmake/.cmake/api/v1/reply

tree_std=$(make -s -f scripts/device-build/tree/build.mk tree-std)
# compare BP CONVERTED [REPLY SOURCE-DIR]
compare() {
  "$build/go/compare" -bp "$1" -converted "$2" -cmake "${3:-$reply}" -source-dir "${4:-.}" \
    -tree-std "$tree_std"
}

say "compare Android.bp, Android.mk and CMake (the tree's level: $tree_std)"
compare Android.bp "$converted" || fail "the build files disagree"

# The comparison must notice drift. Every case below is a copy that differs
# from the real file in one thing; its output goes to $log.
# Exit 1 is a fault found, anything else a fault of the check.
exits_1() {
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  [[ $status -eq 1 ]]
}
# drift FILE COPY SED-EDIT: fails when the edit changes nothing.
drift() {
  mkdir -p "$(dirname "$2")"
  sed -e "$3" "$1" >"$2"
  ! cmp -s "$1" "$2" || fail "the edit of $2 changed nothing"
}

say "drifted device files: the comparison must fail"
drifted=$build/drifted
# case (.bp: a copy of Android.bp; .mk.bp: of androidmk's conversion) | edit
while IFS='|' read -r case edit <&3; do
  log=$drifted/$case.log
  if [[ $case == *.mk.bp ]]; then
    drift "$converted" "$drifted/$case" "$edit"
    exits_1 compare Android.bp "$drifted/$case" || fail "the comparison missed $case"
  else
    drift Android.bp "$drifted/$case" "$edit"
    exits_1 compare "$drifted/$case" "$converted" || fail "the comparison missed $case"
  fi
done 3<<'CASES'
no-source.bp|/"platform\/log.cpp",/d
extra-include.bp|s/local_include_dirs: \["\."\]/local_include_dirs: [".", "power"]/
install-path.bp|s/relative_install_path: "hw"/relative_install_path: "lib"/
pinned-std.bp|s/stl: "none",/stl: "none",\n    cpp_std: "gnu++14",/
lazy-binding.bp|/"-Wl,-z,now",/d
other-version-script.bp|s/version_script: "power\/exports.map"/version_script: "power\/other.map"/
renamed-library.mk.bp|s/"libovralog",/"libovralog_vendor",/
fewer-warnings.mk.bp|/"-Wshadow",/d
with-rtti.mk.bp|/"-fno-rtti",/d
pinned-std.mk.bp|s/"-fno-exceptions",/"-std=c++17",\n        "-fno-exceptions",/
CASES

say "drifted CMake files: the comparison must fail"
# case | file of the CMake build | edit
while IFS='|' read -r case file edit <&3; do
  copy=$build/cmake-drifted/$case
  rm -rf "$copy"
  mkdir -p "$copy/src"
  cp -r CMakeLists.txt cmake power platform sdk "$copy/src/"
  drift "$file" "$copy/src/$file" "$edit"
  log=$copy/compare.log
  if ! configure "$copy/src" "$copy/build"; then
    fail "could not configure $case (see $copy/build/configure.log)"
  elif ! exits_1 compare Android.bp "$converted" "$copy/build/.cmake/api/v1/reply" "$copy/src"; then
    fail "the comparison missed $case (see $log)"
  fi
done 3<<'CASES'
lazy-binding|cmake/Hardening.cmake|s/ LINKER:-z,now//
with-rtti|power/CMakeLists.txt|s/ -fno-rtti//
no-version-script|power/CMakeLists.txt|/--version-script=/d
cxx20|power/CMakeLists.txt|s/CXX_STANDARD 14/CXX_STANDARD 20/
CASES

if [[ $failures -ne 0 ]]; then
  say "FAILED ($failures)"
  exit 1
fi
say "all passed"
