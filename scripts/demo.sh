#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: installs what is missing, builds the module and powerhost, and
# runs powerhost on the module against a simulated device with the demo
# script, printing the module record, its log lines and the write trace.
# Safe to run twice. Options are passed on to powerhost, e.g.
#   scripts/demo.sh --hotplug --failing big_perf
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/lib/jobs.sh
jobs=$(power_jobs)

step() { printf '== %s\n' "$*"; }

step "set-up"
scripts/setup.sh host

step "build (build/): the module and powerhost"
. scripts/lib/host_build.sh
configure_host_build build
cmake --build build -j "$jobs" --target powerhost power

command=(build/tools/powerhost/powerhost --simulate "$@" build/power/power.ovra.so tools/powerhost/demo.script)
step "${command[*]}"
echo
exec "${command[@]}"
