#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the project the way a new user does: the default generator (Unix
# Makefiles), a Release build (scripts/lib/host_build.sh), with the project's
# warnings as errors; runs the suite; then `cmake --install` into a scratch
# prefix, moves the installed tree elsewhere and runs the installed powerhost
# on the installed module, which must find its module's program from where it
# is; its output must be the demo's. This is the test command's host build
# too. Safe to run twice.
#   scripts/check-user-build.sh [build|test|install|all]   (default: all; the tree
#                                                          is USER_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${USER_BUILD_DIR:-build}
. scripts/lib/phase.sh
what=$(phase_of "${1:-all}" build test install all)
. scripts/lib/jobs.sh
jobs=$(power_jobs)
. scripts/lib/warning_free_build.sh
. scripts/lib/host_build.sh

scripts/setup.sh host

if [[ $what == build || $what == all ]]; then
  say "configure $build (default generator, Release, POWER_WERROR=ON)"
  configure_host_build "$build"
  warning_free_build "$build" "$jobs" || exit 1
fi

if [[ $what == test || $what == all ]]; then
  say "tests"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
fi

[[ $what == install || $what == all ]] || exit 0

prefix=$PWD/$build/install
moved=$PWD/$build/installed-elsewhere
rm -rf "$prefix" "$moved"
say "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

# Exactly what the README's install section lists.
expected_files=$'bin/powerhost\nlib/hw/power.ovra.so\nlib/libovralog.so\nlib/libpowersim.so\nlib/powerhost/powerhost-module\nshare/man/man1/powerhost.1'
files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ $files == "$expected_files" ]] || fail "installed files are"$'\n'"$files"

# Run paths name the installed tree by $ORIGIN, never the build tree.
for file in bin/powerhost lib/powerhost/powerhost-module lib/libpowersim.so lib/libovralog.so lib/hw/power.ovra.so; do
  [[ -f $prefix/$file ]] || continue
  runpath=$(readelf -d "$prefix/$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ $runpath != *"$PWD"* ]] || fail "$file has the build tree in its run path: $runpath"
  # $ORIGIN is the dynamic loader's, to be matched as it stands.
  # shellcheck disable=SC2016
  case $file in
    bin/powerhost | lib/hw/power.ovra.so) [[ -z $runpath ]] || fail "$file has a run path: '$runpath'" ;;
    lib/powerhost/powerhost-module) [[ $runpath == '$ORIGIN/..'* ]] || fail "$file run path: '$runpath'" ;;
    lib/libpowersim.so) [[ $runpath == '$ORIGIN'* ]] || fail "$file run path: '$runpath'" ;;
  esac
done

# Moved, the tree must still work: nothing in it depends on where it was put.
mv "$prefix" "$moved"
module=$moved/lib/hw/power.ovra.so
script=tools/powerhost/demo.script
say "installed powerhost --simulate on the installed module"
out=$build/installed-demo.out
status=0
env -u LD_LIBRARY_PATH -u LD_PRELOAD "$moved/bin/powerhost" --simulate --fixed-stamps "$module" "$script" \
  >"$out" 2>"$build/installed-demo.err" || status=$?
[[ $status -eq 0 ]] || fail "installed powerhost exited with $status: $(cat "$build/installed-demo.err")"
# Where the machine allows the module's process no sandbox, the report says so
# in one line of its own (docs/powerhost.md, "The sandbox").
actual=$(grep -v '^sandbox: none (the machine refused ' "$out")
actual=${actual//"$module"/@MODULE@}
actual=${actual//"[$script:"/"[@SCRIPT@:"}
if [[ $actual != "$(<tests/powerhost/end_to_end/demo.expected)" ]]; then
  fail "installed powerhost's output differs from tests/powerhost/end_to_end/demo.expected:"
  diff <(printf '%s\n' "$actual") tests/powerhost/end_to_end/demo.expected | head -40 || true
fi
# The simulated device that answered must be the installed one, and powerhost
# itself must have none.
loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$moved/lib/powerhost/powerhost-module" |
  sed -n 's/^\tlibpowersim.so => \([^ ]*\) .*/\1/p')
[[ $loaded == "$moved/lib/powerhost/../libpowersim.so" ]] ||
  fail "powerhost-module loads libpowersim.so from '$loaded'"
own=$(LD_TRACE_LOADED_OBJECTS=1 "$moved/bin/powerhost")
[[ $own != *libpowersim.so* ]] || fail "powerhost itself loads libpowersim.so"

if [[ $failures -ne 0 ]]; then
  say "FAILED ($failures)"
  exit 1
fi
say "all passed"
