#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the hardening of a built power.ovra.so with Debian's checksec and
# readelf: full RELRO, immediate binding, stack protector, FORTIFY, no
# executable stack, no text relocations, position independent, no segment
# both writable and executable. Builds the module there first if needed.
# Safe to run twice.
#   scripts/check-hardening.sh [BUILD-DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
module=$build/power/power.ovra.so
. scripts/lib/jobs.sh
jobs=$(power_jobs)

say() { echo "check-hardening: $*"; }

scripts/setup.sh host

if [[ ! -f $build/CMakeCache.txt ]]; then
  say "configure $build"
  . scripts/lib/host_build.sh
  configure_host_build "$build"
fi
cmake --build "$build" -j "$jobs" --target power >/dev/null

failures=0
checks=0
check() {
  local what=$1 holds=$2
  checks=$((checks + 1))
  if [[ $holds == yes ]]; then
    say "ok: $what"
  else
    say "FAILED: $what"
    failures=$((failures + 1))
  fi
}
is() { if [[ $1 == "$2" ]]; then echo yes; else echo no; fi; }
json_field() { sed -n "s/.*\"$1\": *\"\([^\"]*\)\".*/\1/p" <<<"$2"; }

say "$module"
report=$(checksec --output=json --file="$module")
check "checksec: full RELRO" "$(is "$(json_field relro "$report")" full)"
check "checksec: stack protector" "$(is "$(json_field canary "$report")" yes)"
check "checksec: non-executable stack (NX)" "$(is "$(json_field nx "$report")" yes)"
check "checksec: position independent shared object" "$(is "$(json_field pie "$report")" dso)"
check "checksec: no RPATH" "$(is "$(json_field rpath "$report")" no)"
check "checksec: no RUNPATH" "$(is "$(json_field runpath "$report")" no)"

# FORTIFY can only replace the calls that have a checked variant in the C
# library; the module may make none, and then checksec says "no" for want of
# anything to fortify. What holds either way: no unchecked call is left, and
# the module's sources are compiled with FORTIFY on (below).
fortify=$(checksec --output=json --fortify-file="$module")
fortifiable=$(json_field nb_fortifiable_func "$fortify")
checked=$(json_field nb_checked_func "$fortify")
unchecked=$(json_field nb_unchecked_func "$fortify")
say "FORTIFY: $fortifiable fortifiable calls, $checked checked, $unchecked unchecked"
check "checksec: no fortifiable call left unchecked" "$(is "$unchecked" 0)"

segments=$(readelf -lW "$module")
dynamic=$(readelf -dW "$module")
check "readelf: GNU_RELRO segment" "$(grep -q ' GNU_RELRO ' <<<"$segments" && echo yes || echo no)"
check "readelf: BIND_NOW in DT_FLAGS" "$(grep -qE '\(FLAGS\) +.*BIND_NOW' <<<"$dynamic" && echo yes || echo no)"
check "readelf: NOW in DT_FLAGS_1" "$(grep -qE '\(FLAGS_1\) +.*NOW' <<<"$dynamic" && echo yes || echo no)"
check "readelf: no TEXTREL" "$(grep -q 'TEXTREL' <<<"$dynamic" && echo no || echo yes)"
check "readelf: GNU_STACK not executable" \
  "$(grep -qE '^ *GNU_STACK .* RW +0x' <<<"$segments" && echo yes || echo no)"
check "readelf: no segment both writable and executable" \
  "$(grep -qE '^ *[A-Z_]+ .* RWE +0x' <<<"$segments" && echo no || echo yes)"

# Every source of the module, as the build compiles it.
# Ninja names the object from the top of the tree, Makefiles from its folder.
commands=$(grep -E '"command": .* -o (power/)?CMakeFiles/power\.dir/' "$build/compile_commands.json" || true)
sources=$(grep -c . <<<"$commands" || true)
all_have() { if grep -vqE -- "$1" <<<"$commands"; then echo no; else echo yes; fi; }
check "compile: $sources module sources found" "$([[ $sources -gt 0 ]] && echo yes || echo no)"
check "compile: -fstack-protector-strong" "$(all_have ' -fstack-protector-strong ')"
check "compile: -D_FORTIFY_SOURCE=2 after any -U" "$(all_have '-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 ')"
check "compile: optimised, as FORTIFY needs" "$(all_have ' -O[123s] ')"
check "compile: -fPIC" "$(all_have ' -fPIC ')"

if [[ $failures -ne 0 ]]; then
  say "FAILED: $failures of $checks checks"
  exit 1
fi
say "all $checks checks passed"
