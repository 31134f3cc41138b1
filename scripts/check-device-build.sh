#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the device-tree build files with the platform build system's own
# parsers, built offline from Debian's Go sources into build-device/go:
# `bpfmt -d Android.bp` must print nothing, `androidmk` must convert
# Android.mk without a translation error, and the converted module, Android.bp
# and CMake's target (its file API reply, build-device/cmake) must agree on
# name, sources, include folders, libraries, install path, compile flags and
# link hardening, neither device file pinning a language standard and CMake
# compiling at the tree's; both device files must install to the vendor
# partition with the same init .rc, which init must accept and whose trigger
# must run before system_server starts (scripts/device-build/initrc.go).
# Then compiles Android.mk's module as an API-24 tree does
# (scripts/device-build/compile.sh, into build-device/tree). Also shows that
# each check fails on copies that drift in one thing or carry one fault,
# saying why.
# Safe to run twice.
#   scripts/check-device-build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=$PWD/build-device
# The init .rc that both build files install beside the module.
init_rc=power.ovra.rc
. scripts/lib/jobs.sh
jobs=$(power_jobs)
say() { echo "check-device-build: $*"; }

scripts/setup.sh build device

say "build androidmk, bpfmt and the comparison (GOPATH mode, offline) into $build/go"
mkdir -p "$build/go"
export GO111MODULE=off GOPATH=/usr/share/gocode GOCACHE=$build/go/cache GOFLAGS='' GOPROXY=off
go build -p "$jobs" -o "$build/go/androidmk" android/soong/androidmk/cmd
go build -p "$jobs" -o "$build/go/bpfmt" github.com/google/blueprint/bpfmt
go build -p "$jobs" -o "$build/go/compare" scripts/device-build/compare.go
go build -p "$jobs" -o "$build/go/initrc" scripts/device-build/initrc.go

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
    -tree-std "$tree_std" -init-rc "$init_rc"
}

say "compare Android.bp, Android.mk and CMake (the tree's level: $tree_std)"
compare Android.bp "$converted" || fail "the build files disagree"

say "$init_rc as the platform's init reads it"
"$build/go/initrc" "$init_rc" || fail "$init_rc is not what init takes, or not in time"

say "compile Android.mk's module as an API-24 tree does"
scripts/device-build/compile.sh Android.mk "$build/tree" || fail "the module does not compile as a tree compiles it"

# Each check must notice what it is there for. Every case below is a copy
# that differs from the real file in one thing; its output goes to $log.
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
# said CASE EXPECTED: the check failed on CASE; fails unless $log says why.
said() {
  grep -qF -- "$2" "$log" || fail "$1 failed, but without saying \"$2\" (see $log)"
}

say "drifted device files: the comparison must fail, and say why"
drifted=$build/drifted
# case (.bp: a copy of Android.bp; .mk: of Android.mk, converted; .mk.bp: of
# androidmk's conversion) | edit | what the comparison must say
while IFS='|' read -r case edit expected <&3; do
  log=$drifted/$case.log
  case $case in
    *.mk.bp)
      drift "$converted" "$drifted/$case" "$edit"
      exits_1 compare Android.bp "$drifted/$case" || { fail "the comparison missed $case"; continue; }
      ;;
    *.mk)
      drift Android.mk "$drifted/$case" "$edit"
      "$build/go/androidmk" "$drifted/$case" >"$drifted/$case.bp" || fail "androidmk could not convert $case"
      exits_1 compare Android.bp "$drifted/$case.bp" || { fail "the comparison missed $case"; continue; }
      ;;
    *)
      drift Android.bp "$drifted/$case" "$edit"
      exits_1 compare "$drifted/$case" "$converted" || { fail "the comparison missed $case"; continue; }
      ;;
  esac
  said "$case" "$expected"
done 3<<'CASES'
no-source.bp|/"platform\/log.cpp",/d|disagree on srcs
extra-include.bp|s/local_include_dirs: \["\."\]/local_include_dirs: [".", "power"]/|disagree on local_include_dirs
install-path.bp|s/relative_install_path: "hw"/relative_install_path: "lib"/|disagree on relative_install_path
system-partition.bp|/vendor: true,/d|Android.bp and the device disagree on vendor
pinned-std.bp|s/stl: "none",/stl: "none",\n    cpp_std: "gnu++14",/|disagree on the language standard
lazy-binding.bp|/"-Wl,-z,now",/d|Android.bp and CMake disagree on link hardening
other-version-script.bp|s/version_script: "power\/exports.map"/version_script: "power\/other.map"/|disagree on version_script
no-init-rc.bp|/init_rc: \[/d|Android.bp and the device disagree on init_rc
system-partition.mk|/^LOCAL_PROPRIETARY_MODULE := true$/d|Android.mk and the device disagree on proprietary
other-ldflags.mk|s/^    -Wl,-z,noexecstack \\$/    -Wl,-z,noexecstack \\\n    -Wl,--hash-style=gnu \\/|Android.bp and Android.mk disagree on ldflags
no-init-rc.mk|/^LOCAL_INIT_RC := /d|Android.bp and Android.mk disagree on init_rc
other-init-rc.mk|s/^LOCAL_INIT_RC := .*/LOCAL_INIT_RC := power.rc/|Android.mk and the device disagree on init_rc
renamed-library.mk.bp|s/"libovralog",/"libovralog_vendor",/|disagree on shared_libs
fewer-warnings.mk.bp|/"-Wshadow",/d|disagree on cflags
with-rtti.mk.bp|/"-fno-rtti",/d|disagree on cppflags
pinned-std.mk.bp|s/"-fno-exceptions",/"-std=c++17",\n        "-fno-exceptions",/|disagree on the language standard
CASES

say "seeded faults in $init_rc: init's rules must fail it, and say why"
# The cases' own rule first: exit 2, a file the checker cannot read, is no
# fault found.
log=$build/init-rc-faults/unreadable.log
mkdir -p "$build/init-rc-faults"
! exits_1 "$build/go/initrc" "$build/init-rc-faults/no-such-file.rc" ||
  fail "exit 2 of the checker was taken for a fault found (see $log)"
# A fault in the first of two files is found, whatever the second holds.
log=$build/init-rc-faults/first-of-two.log
drift "$init_rc" "$build/init-rc-faults/first-of-two.rc" 's/^on boot$/on fs/'
exits_1 "$build/go/initrc" "$build/init-rc-faults/first-of-two.rc" "$init_rc" ||
  fail "the checker missed a fault in the first of two files (see $log)"
# case | edit | what the check must say, on each line the edit changed
while IFS='|' read -r case edit expected <&3; do
  log=$build/init-rc-faults/$case.log
  copy=$build/init-rc-faults/$case.rc
  drift "$init_rc" "$copy" "$edit"
  exits_1 "$build/go/initrc" "$copy" || { fail "the check of $init_rc missed $case (see $log)"; continue; }
  said "$case" "$expected"
  # A fault on every line changed, not only on the first.
  changed=$(diff "$init_rc" "$copy" | grep -c '^>' || true)
  told=$(grep -cF -- "$expected" "$log" || true)
  [[ $told -ge $changed ]] || fail "$case changed $changed lines, but the check said \"$expected\" $told times (see $log)"
done 3<<'CASES'
unknown-command|0,/^    chown /s/^    chown /    chwon /|unknown command "chwon"
chown-one-argument|0,/^    chown /s/^    chown system system /    chown /|chown: arguments: 1 (chown OWNER [GROUP] PATH)
chown-four-arguments|0,/^    chown /s/^    chown system system /    chown system system system /|chown: arguments: 4
chown-unknown-group|s/^    chown system system /    chown system sytsem /|unknown id "sytsem"
chown-unknown-owner|s/^    chown system system /    chown sytsem system /|unknown id "sytsem"
chown-away-from-system|s/^    chown system system /    chown root shell /|gives system no write
chmod-three-arguments|0,/^    chmod /s/^    chmod 0660 /    chmod 0660 0660 /|chmod: arguments: 3 (chmod MODE PATH)
chmod-not-octal|s/^    chmod 0660 /    chmod 0680 /|mode "0680" is not an octal mode
chmod-not-octal-on-the-last-node|$s/^    chmod 0660 /    chmod 0680 /|mode "0680" is not an octal mode
chmod-five-digits|s/^    chmod 0660 /    chmod 06600 /|mode "06600" is not an octal mode of three or four digits
chmod-others-write|s/^    chmod 0660 /    chmod 0666 /|lets every user write
chmod-system-no-write|s/^    chmod 0660 /    chmod 0440 /|gives system no write
chmod-owner-no-write|s/^    chmod 0660 /    chmod 0060 /|gives system no write
relative-path|0,/^    chmod /s/^    chmod 0660 \//    chmod 0660 /|is not an absolute path
empty|d|no `on` section
on-no-trigger|s/^on boot$/on/|`on` takes one trigger here, not 0 words
on-two-words|s/^on boot$/on boot extra/|`on` takes one trigger here, not 2 words
indented-section|s/^on boot$/    on boot/|a section starts at the start of its line
unindented-command|0,/^    chown /s/^    chown /chown /|a command is indented below its section
outside-a-section|s/^on boot$/chmod 0660 \/sys\/power\/wait_for_fb_status\non boot/|"chmod" is outside an `on` section
service-section|s/^on boot$/service powerd \/vendor\/bin\/powerd\non boot/|`service`: not a section this check knows
after-system-server|s/^on boot$/on nonencrypted/|trigger "nonencrypted" runs after system_server starts
on-property|s/^on boot$/on property:sys.boot_completed=1/|trigger "property:sys.boot_completed=1" runs after system_server starts
charger-only|s/^on boot$/on charger/|trigger "charger" runs after system_server starts
before-it-is-read|s/^on boot$/on early-init/|trigger "early-init" has run before init reads this file
on-fs|s/^on boot$/on fs/|trigger "fs" has run before init reads this file
on-late-fs|s/^on boot$/on late-fs/|trigger "late-fs" never fires at API level 24: late-init queues early-fs, fs, post-fs, post-fs-data, early-boot and boot
unknown-trigger|s/^on boot$/on boot-complete/|trigger "boot-complete" is not one known to run before system_server starts
quoted|0,/^    chmod /s/^    chmod 0660 /    chmod "0660" /|quotes and backslashes are not read by this check
CASES

say "accepted copies of $init_rc: what init takes, in time, must pass"
# A rule read too strictly refuses a file that works on the device.
# case | edit
while IFS='|' read -r case edit <&3; do
  log=$build/init-rc-accepted/$case.log
  copy=$build/init-rc-accepted/$case.rc
  drift "$init_rc" "$copy" "$edit"
  "$build/go/initrc" "$copy" >"$log" 2>&1 || fail "the check of $init_rc refused $case, which init takes (see $log)"
done 3<<'CASES'
owner-writes-alone|s/^    chmod 0660 /    chmod 0600 /
group-writes-alone|s/^    chown system system /    chown root system /;s/^    chmod 0660 /    chmod 0060 /
owner-changed-later-group-kept|s/^    chown system system \(.*\)$/    chown system system \1\n    chown root \1/
numeric-ids|s/^    chown system system /    chown 1000 1000 /
three-digit-mode|s/^    chmod 0660 /    chmod 660 /
tab-indented|s/^    /\t/
comment-after-a-command|s/^\(    chmod 0660 .*\)$/\1  #system writes, nobody else/
on-post-fs|s/^on boot$/on post-fs/
on-post-fs-data|s/^on boot$/on post-fs-data/
on-early-boot|s/^on boot$/on early-boot/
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

say "seeded faults: compiling as a tree does must fail, and say why"
# case | file of the module | edit | what the compile must say
while IFS='|' read -r case file edit expected <&3; do
  copy=$build/tree-faults/$case
  rm -rf "$copy"
  mkdir -p "$copy"
  cp -r Android.mk power platform "$copy/"
  drift "$file" "$copy/$file" "$edit"
  log=$copy/compile.log
  if ! exits_1 scripts/device-build/compile.sh "${copy#"$PWD"/}/Android.mk" "$copy/out"; then
    fail "compiling missed $case (see $log)"
  elif ! grep -qF -- "$expected" "$log"; then
    fail "compiling failed on $case, but without saying \"$expected\" (see $log)"
  fi
done 3<<'CASES'
inline-variable|platform/nodes.h|s/^#endif$/inline constexpr int kSeededFault = 1;\n#endif/|inline variables are a C++17 extension
if-constexpr|power/hint.cpp|s/if (hint == POWER_HINT_INTERACTION) {/if constexpr (kBoostBufferSize > 0) {/|constexpr if is a C++17 extension
nodiscard|power/hint.cpp|s/^size_t decimal_length/[[nodiscard]] size_t decimal_length/|'nodiscard' attribute is a C++17 extension
pinned-std|Android.mk|s/^LOCAL_CPPFLAGS := \\$/LOCAL_CPPFLAGS := -std=c++17 \\/|clang 3.8 does not know -std=c++17
unused-variable|power/interactive.cpp|s/^    const char state/    int unused = 0;\n    const char state/|unused variable 'unused'
missing-source|Android.mk|s/^    platform\/log.cpp$/    platform\/log.cpp \\\n    power\/boost.cpp/|LOCAL_SRC_FILES names power/boost.cpp, which is not there
cxx14-constexpr|power/hint.cpp|s/^size_t decimal_length/constexpr size_t decimal_length/|not a return-statement
CASES

if [[ $failures -ne 0 ]]; then
  say "FAILED ($failures)"
  exit 1
fi
say "all passed"
