#!/usr/bin/env bash
# Checks the device-tree build files with the platform build system's own
# parsers, built offline from Debian's Go sources into build-device/go:
# `bpfmt -d Android.bp` must print nothing, `androidmk` must convert
# Android.mk without a translation error, and the converted module, Android.bp
# and CMake's target (its file API reply, build-device/cmake) must agree on
# name, sources, include folders, libraries and install path. Also shows that
# the comparison fails when one file drifts. Safe to run twice.
#   scripts/check-device-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build-device
say() { echo "check-device-build: $*"; }

scripts/setup.sh build device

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

say "configure $build/cmake for CMake's file API (the module alone)"
mkdir -p "$build/cmake/.cmake/api/v1/query"
touch "$build/cmake/.cmake/api/v1/query/codemodel-v2"
cmake -S . -B "$build/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib \
  -DPOWER_BUILD_TESTS=OFF -DPOWER_BUILD_TOOLS=OFF -DPOWER_BUILD_BENCH=OFF >/dev/null
reply=$build/cmake/.cmake/api/v1/reply

compare() { "$build/go/compare" -bp "$1" -converted "$2" -cmake "$reply" -source-dir .; }

say "compare Android.bp, Android.mk and CMake"
compare Android.bp "$converted" || fail "the build files disagree"

# The comparison must notice drift: each copy differs in one thing.
drifted=$build/drifted
mkdir -p "$drifted"
sed '/"platform\/log.cpp",/d' Android.bp >"$drifted/no-source.bp"
sed 's/local_include_dirs: \["\."\]/local_include_dirs: [".", "power"]/' Android.bp >"$drifted/extra-include.bp"
sed 's/"libovralog",/"libovralog_vendor",/' "$converted" >"$drifted/renamed-library.mk.bp"
sed 's/relative_install_path: "hw"/relative_install_path: "lib"/' Android.bp >"$drifted/install-path.bp"
sed '/"-Wshadow",/d' "$converted" >"$drifted/fewer-warnings.mk.bp"
# Exit 1 is a disagreement found; anything else is a fault of the check.
caught() {
  local status=0
  compare "$@" >/dev/null || status=$?
  [[ $status -eq 1 ]]
}
for case in no-source.bp extra-include.bp install-path.bp; do
  caught "$drifted/$case" "$converted" || fail "comparison missed $case"
done
for case in renamed-library.mk.bp fewer-warnings.mk.bp; do
  caught Android.bp "$drifted/$case" || fail "comparison missed $case"
done

if [[ $failures -ne 0 ]]; then
  say "FAILED ($failures)"
  exit 1
fi
say "all passed"
