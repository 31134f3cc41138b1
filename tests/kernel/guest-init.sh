#!/bin/busybox sh
# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=dash
# /init of the kernel run: loads the kernel device (powersim.ko), runs every
# case under /cases as root with powerhost on this kernel's own /sys/power,
# then every run under /as_user as the platform runs the power service: a
# freshly loaded driver's root-owned nodes, the run's .rc (if any) applied
# as init applies its boot commands, and powerhost in a process of the run's
# uid. Prints the results on the console, each line tagged for the host:
#   @@fact LINE (node_facts and its store trace), then per case or run
#   @@case NAME / @@rc LINE / @@exit CODE / @@out LINE / @@trace LINE / @@end NAME, last @@done
/bin/busybox mkdir -p /dev /proc /sys /tmp
/bin/busybox mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s /bin
export PATH=/bin LD_LIBRARY_PATH=/lib
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t debugfs debugfs /sys/kernel/debug
# powerhost spools its trace here, whoever runs it.
chmod 1777 /tmp

ctl=/sys/kernel/debug/powersim/control
trace=/sys/kernel/debug/powersim/trace

# The users the runs and the .rc name, with the platform's ids; each user's
# group has its number.
id_of() {
    case $1 in
        root) echo 0 ;;
        system) echo 1000 ;;
        shell) echo 2000 ;;
        *) return 1 ;;
    esac
}

# One control write per line, as powerhost's device changes do it.
set_states() {
    grep -v '^#' "$1" | while read -r line; do
        [ -n "$line" ] && echo "$line" >"$ctl"
    done
}

# apply_rc FILE: the .rc's chown and chmod commands in file order, each
# logged with how it went; one that fails, on a node the kernel lacks, does
# not stop the next, as in init.
apply_rc() {
    while read -r command first second third extra; do
        case $command in
            '' | '#'*) continue ;;
            on)
                echo "@@rc on $first"
                continue
                ;;
            chown)
                if [ -n "$third" ]; then
                    uid=$(id_of "$first") && gid=$(id_of "$second") && chown "$uid:$gid" "$third" 2>/dev/null
                else
                    uid=$(id_of "$first") && chown "$uid" "$second" 2>/dev/null
                fi
                ;;
            chmod) chmod "$first" "$second" 2>/dev/null ;;
            *)
                echo "@@error $1: $command is not a command this run applies"
                continue
                ;;
        esac
        status=$?
        [ -z "$extra" ] || echo "@@error $1: $command has more arguments than it takes"
        echo "@@rc $command $first $second${third:+ $third} -> $([ $status -eq 0 ] && echo ok || echo failed)"
    done <"$1"
}

# powerhost_on DIR [COMMAND...]: powerhost on the case in DIR, under COMMAND.
# The module's process in its sandbox or no run: this kernel allows one as
# root and as any user, so a run without it fails (exit code 2) rather than
# pass with a "sandbox: none" line nobody reads.
powerhost_on() {
    script=$1/script
    shift
    "$@" /powerhost --sandbox=always --fixed-stamps --device-control "$ctl" /power.ovra.so "$script"
}

# run_case DIR [COMMAND...]: powerhost on the case in DIR, under COMMAND,
# and what it printed and stored.
run_case() {
    dir=$1
    if [ "$(cat "$dir/stdin")" = closed ]; then
        powerhost_on "$@" >/tmp/output 2>&1 0<&-
    else
        powerhost_on "$@" >/tmp/output 2>&1 </dev/null
    fi
    echo "@@exit $?"
    sed 's/^/@@out /' /tmp/output
    sed 's/^/@@trace /' "$trace"
}

if insmod /powersim.ko; then
    echo reset >"$ctl"
    { /node_facts; cat "$trace"; } | sed 's/^/@@fact /'
    for dir in /cases/*/; do
        name=$(basename "$dir")
        echo "@@case $name"
        echo reset >"$ctl"
        set_states "$dir/states"
        run_case "$dir"
        echo "@@end $name"
    done
    for dir in /as_user/*/; do
        name=$(basename "$dir")
        echo "@@case $name"
        # The nodes as the driver makes them, nothing of an earlier run's .rc.
        rmmod powersim && insmod /powersim.ko || echo "@@error $name: powersim.ko did not load again"
        set_states "$dir/states"
        [ ! -f "$dir/rc" ] || apply_rc "$dir/rc"
        id=$(id_of "$(cat "$dir/user")") || echo "@@error $name: no id for user $(cat "$dir/user")"
        run_case "$dir" /run_as "$id" "$id"
        echo "@@end $name"
    done
    echo "@@done"
else
    echo "@@error insmod /powersim.ko failed"
fi
poweroff -f
