#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Boots Debian's 32-bit ARM kernel in qemu-system-arm with the simulated
# device module (sim/kernel/) and runs the device cases (tests/device_cases/)
# with the ARM powerhost and power.ovra.so on the guest's own /sys/power,
# then checks each case's store() trace and log lines here. Then runs the
# module as the power service runs it, as uid system against the driver's
# root-owned nodes: with the .rc that Android.mk installs, without it, as
# another user, and with seeded copies of the .rc that must fail.
#
#   scripts/test-kernel.sh          (build folder build-kernel/, KERNEL_BUILD_DIR to change)
#
# The ARM module and powerhost come from the ARM build in build-arm/
# (scripts/build-arm.sh, ARM_BUILD_DIR to change), which builds here only
# what is missing.
#
# Downloads go to ${POWER_CACHE:-$HOME/.cache/ovrapower}: the first run needs
# Debian's package registry, later runs none.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${KERNEL_BUILD_DIR:-build-kernel}")
arm=$(realpath -m "${ARM_BUILD_DIR:-build-arm}")
cache=${POWER_CACHE:-$HOME/.cache/ovrapower}
cases_dir=$PWD/tests/device_cases
case_tool=$cases_dir/case-tool.sh
# The .rc a device installs beside the module.
init_rc=$(sed -n 's/^LOCAL_INIT_RC := //p' Android.mk)
start=$(date +%s%N)
. scripts/lib/jobs.sh
jobs=$(power_jobs)

say() { echo "test-kernel: $*"; }
since() {
    local ns=$(($(date +%s%N) - $1))
    printf '%d.%d s' $((ns / 1000000000)) $((ns / 100000000 % 10))
}

. scripts/lib/packages.sh
install_groups build arm kernel
for tool in qemu-system-arm cpio arm-linux-gnueabi-gcc-12; do
    if ! command -v "$tool" >/dev/null; then
        say "error: $tool is not installed (scripts/setup.sh kernel installs it)" >&2
        exit 1
    fi
done

root=$(scripts/kernel-deps.sh "$cache/kernel")
abi=$(cat "$root/abi")
headers=$root/usr/src/linux-headers-$abi

step=$(date +%s%N)
say "ARM build of power.ovra.so and powerhost ($arm)"
mkdir -p "$build"
ARM_BUILD_DIR=$arm scripts/build-arm.sh power powerhost >"$build/build-arm.log" 2>&1 ||
    { cat "$build/build-arm.log" >&2; exit 1; }

say "kernel module for $abi ($build/module)"
mkdir -p "$build/module"
cp -u sim/kernel/Kbuild sim/kernel/powersim.c sim/device_table.h "$build/module/"
make -s -j "$jobs" -C "$headers" M="$build/module" ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- modules
arm-linux-gnueabi-gcc -O2 -Wall -Wextra -Werror -o "$build/node_facts" tests/kernel/node_facts.c
arm-linux-gnueabi-gcc -O2 -Wall -Wextra -Werror -o "$build/run_as" tests/kernel/run_as.c
say "builds took $(since "$step")"

# The initramfs: busybox, the armel C library of the cross toolchain, the log
# libraries and libseccomp, powerhost, the module, the cases and the runs as a user.
ir=$build/initramfs
rm -rf "$ir"
mkdir -p "$ir/bin" "$ir/lib" "$ir/cases" "$ir/as_user"
cp "$root/bin/busybox" "$ir/bin/"
cp tests/kernel/guest-init.sh "$ir/init"
# powerhost finds its module's program beside it.
cp "$build/module/powersim.ko" "$build/node_facts" "$build/run_as" "$arm/tools/powerhost/powerhost" \
    "$arm/tools/powerhost/powerhost-module" "$arm/power/power.ovra.so" "$ir/"

armel=$arm/armel-root
lib_dirs=("$arm/sim" "$arm/sdk" "$armel/usr/lib/arm-linux-gnueabi/android"
    "$armel/usr/lib/arm-linux-gnueabi" "$armel/lib/arm-linux-gnueabi" /usr/arm-linux-gnueabi/lib)
needed() { arm-linux-gnueabi-readelf -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u; }
queue=$(needed "$ir/powerhost" "$ir/powerhost-module" "$ir/power.ovra.so" "$ir/node_facts" "$ir/run_as")
while [[ -n $queue ]]; do
    next=()
    for lib in $queue; do
        [[ -e $ir/lib/$lib ]] && continue
        found=
        for dir in "${lib_dirs[@]}"; do
            if [[ -e $dir/$lib ]]; then found=$dir/$lib; break; fi
        done
        [[ -n $found ]] || { say "error: $lib not found for the guest" >&2; exit 1; }
        cp -L "$found" "$ir/lib/$lib"
        next+=("$ir/lib/$lib")
    done
    queue=
    if [[ ${#next[@]} -gt 0 ]]; then
        queue=$(needed "${next[@]}")
    fi
done
cp -L /usr/arm-linux-gnueabi/lib/ld-linux.so.3 "$ir/lib/"

case_files=("$cases_dir"/*.case)
for case_file in "${case_files[@]}"; do
    name=$(basename "$case_file" .case)
    "$case_tool" split "$case_file" "$build/split/$name"
    mkdir -p "$ir/cases/$name"
    cp "$build/split/$name"/{states,stdin,script} "$ir/cases/$name/"
done

if [[ -z $init_rc || ! -f $init_rc ]]; then
    say "error: Android.mk installs no .rc (LOCAL_INIT_RC), or it is not there: \"$init_rc\"" >&2
    exit 1
fi
# The runs as a user: the guest loads the driver afresh, sets the case's
# states, applies the run's .rc (if any) and runs powerhost as the user.
# "shipped" is $init_rc itself, so that an edit to it is what is tested;
# "edit SED" a copy edited so, which the case must pass as well; "drop
# PATH" a copy without that node's lines, which must make the case fail,
# naming that node and no other.
# run | case (under tests/) | .rc | user
as_user_runs=$build/as-user-runs
cat >"$as_user_runs" <<'RUNS'
installed|device_cases/normal|shipped|system
installed-hotplug|device_cases/hotplug|shipped|system
without-rc|kernel/refused|none|system
installed-other-user|kernel/refused|shipped|shell
group-only|device_cases/normal|edit s/chown system system /chown root system /|system
seeded-no-long-touch-boost|device_cases/normal|drop /sys/power/loadsteer/long_duration_touch_boost|system
seeded-no-hotplug-touch-boost|device_cases/hotplug|drop /sys/power/loadsteer/hotplug/touch_boost|system
RUNS
while IFS='|' read -r run case rc user; do
    dir=$ir/as_user/$run
    "$case_tool" split "tests/$case.case" "$build/split/$run"
    mkdir -p "$dir"
    cp "$build/split/$run"/{states,stdin,script} "$dir/"
    echo "$user" >"$dir/user"
    case $rc in
        shipped) cp "$init_rc" "$dir/rc" ;;
        none) ;;
        edit\ *)
            sed -e "${rc#edit }" "$init_rc" >"$dir/rc"
            if cmp -s "$init_rc" "$dir/rc"; then
                say "error: the edit of $init_rc changed nothing ($run)" >&2
                exit 1
            fi
            ;;
        drop\ *)
            awk -v node="${rc#drop }" '$NF != node' "$init_rc" >"$dir/rc"
            if cmp -s "$init_rc" "$dir/rc"; then
                say "error: $init_rc has no lines for ${rc#drop } to drop ($run)" >&2
                exit 1
            fi
            ;;
        *) say "error: $run: unknown .rc \"$rc\"" >&2; exit 1 ;;
    esac
done <"$as_user_runs"
(cd "$ir" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$build/initramfs.cpio.gz"

say "booting $abi in qemu-system-arm -M virt (${#case_files[@]} cases, $(wc -l <"$as_user_runs") runs as a user)"
step=$(date +%s%N)
console=$build/console.log
timeout 300 qemu-system-arm -M virt -m 512 -nic none -nographic -no-reboot \
    -kernel "$root/boot/vmlinuz-$abi" -initrd "$build/initramfs.cpio.gz" \
    -append "console=ttyAMA0 loglevel=1 panic=-1" </dev/null >"$console" 2>&1 ||
    { say "error: qemu-system-arm failed or timed out; console: $console" >&2; tail -n 30 "$console" >&2; exit 1; }
tr -d '\r' <"$console" >"$console.txt"
say "boot and cases took $(since "$step")"

if grep -q '^@@error' "$console.txt" || ! grep -qx '@@done' "$console.txt"; then
    say "error: the guest did not finish its cases; console: $console" >&2
    grep '^@@error' "$console.txt" >&2 || tail -n 30 "$console.txt" >&2
    exit 1
fi

results=$build/results
rm -rf "$results"
awk -v dir="$results" '
    /^@@case / { name = $2; d = dir "/" name; system("mkdir -p " d); printf "" > (d "/output"); printf "" > (d "/trace"); next }
    /^@@exit / { print $2 > (d "/exit"); next }
    /^@@out / { print substr($0, 7) >> (d "/output"); next }
    /^@@out$/ { print "" >> (d "/output"); next }
    /^@@rc / { print substr($0, 6) >> (d "/rc.log"); next }
    /^@@trace / { print substr($0, 9) >> (d "/trace"); next }
' "$console.txt"

# names_only NODE LOG: the differences of a case's check in LOG name NODE
# and no other node.
names_only() {
    local named
    named=$(grep '^[-+]' "$2" | grep -v '^\(---\|+++\) ' | grep -o '/sys/power/[A-Za-z0-9_/]*' | sort -u)
    [[ $named == "$1" ]]
}
# It must refuse differences that name the node and another besides.
printf '%s\n' '--- a' '+++ b' '-  store /sys/power/a 1 "1\0" -> 1' '+  store /sys/power/b 1 "1\0" -> 1' \
    >"$results/two-nodes.log"
if names_only /sys/power/a "$results/two-nodes.log"; then
    say "error: names_only takes a difference naming two nodes for one naming /sys/power/a" >&2
    exit 1
fi

passed=0 failed=0
# The attribute-file behaviours themselves, before any case relies on them.
sed -n 's/^@@fact //p' "$console.txt" >"$results/node_facts"
if diff -u --label "node_facts: expected" --label "node_facts: this kernel" \
    tests/kernel/node_facts.expected "$results/node_facts"; then
    echo "ok   node_facts"
    passed=$((passed + 1))
else
    echo "FAIL node_facts: the kernel's attribute files behave otherwise than the device model"
    failed=$((failed + 1))
fi
for case_file in "${case_files[@]}"; do
    name=$(basename "$case_file" .case)
    if "$case_tool" check "$case_file" "$results/$name"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done
while IFS='|' read -r run case rc user; do
    if [[ $rc != drop\ * ]]; then
        if "$case_tool" check "tests/$case.case" "$results/$run" "$run"; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
        fi
        continue
    fi
    # A seeded .rc: the case must fail, and its differences name the node
    # and no other; named as another node of the .rc, the same failure is
    # refused.
    node=${rc#drop }
    other=$(awk -v node="$node" '$1 == "chmod" && $NF != node { print $NF; exit }' "$init_rc")
    if "$case_tool" check "tests/$case.case" "$results/$run" "$run" >"$results/$run/check.log"; then
        echo "FAIL $run: $(basename "$case") passed without $node's lines in the .rc"
        failed=$((failed + 1))
    elif ! names_only "$node" "$results/$run/check.log"; then
        echo "FAIL $run: $(basename "$case") failed without naming $node alone (see $results/$run/check.log)"
        failed=$((failed + 1))
    elif [[ -z $other ]] || names_only "$other" "$results/$run/check.log"; then
        echo "FAIL $run: the check takes its failure as one naming ${other:-another node}"
        failed=$((failed + 1))
    else
        echo "ok   $run: $(basename "$case") fails without $node's lines, naming it"
        passed=$((passed + 1))
    fi
done <"$as_user_runs"
say "kernel run took $(since "$start")"
echo "test-kernel: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
