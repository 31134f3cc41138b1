#!/bin/busybox sh
# /init of the kernel run: loads the simulated device module, runs every
# case under /cases with powerhost on this kernel's own /sys/power and
# prints the results on the console, each line tagged for the host:
#   @@fact LINE (node_facts and its store trace), then per case
#   @@case NAME / @@exit CODE / @@out LINE / @@trace LINE / @@end NAME, last @@done
/bin/busybox mkdir -p /dev /proc /sys /tmp
/bin/busybox mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s /bin
export PATH=/bin LD_LIBRARY_PATH=/lib
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t debugfs debugfs /sys/kernel/debug

ctl=/sys/kernel/debug/powersim/control
trace=/sys/kernel/debug/powersim/trace

if insmod /powersim.ko; then
    echo reset >"$ctl"
    { /node_facts; cat "$trace"; } | sed 's/^/@@fact /'
    for dir in /cases/*/; do
        name=$(basename "$dir")
        echo "@@case $name"
        echo reset >"$ctl"
        # One write per line, as powerhost's device events do it.
        grep -v '^#' "$dir/states" | while read -r line; do
            [ -n "$line" ] && echo "$line" >"$ctl"
        done
        args="--fixed-stamps --device-control $ctl /power.ovra.so $dir/script"
        if [ "$(cat "$dir/stdin")" = closed ]; then
            /powerhost $args >/tmp/output 2>&1 0<&-
        else
            /powerhost $args >/tmp/output 2>&1 </dev/null
        fi
        echo "@@exit $?"
        sed 's/^/@@out /' /tmp/output
        sed 's/^/@@trace /' "$trace"
        echo "@@end $name"
    done
    echo "@@done"
else
    echo "@@error insmod /powersim.ko failed"
fi
poweroff -f
