#!/usr/bin/env bash
# Real drivers on the simulated kernel (drivers_san.json): a qla2xxx loop
# port and a link-down port (all-ones fabric name) are outside any fabric,
# lpfc's driver version comes without the module version's epoch, a 4 TiB
# LUN shows 4096.00 GB through both faces, a scan whose every SG_IO fails
# says so per adapter port and kind and exits with status 5, and
# HBA_ResetStatistics acts alike through both faces (default SAN).
#   test_drivers.sh BUILD_DIR SOURCE_DIR TMP_DIR
set -u
build=$1 src=$2 tmp=$3
bin=$build/bin
san=$src/drivers_san.json
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the simulated kernel needs root and unshare -m"
    exit 77
fi
work=$(mktemp -d "$tmp/drivers.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
check() { # message, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
pipe='"$0"/adapterscan -b | "$0"/targetscan -i -b | "$0"/unitscan -i -b | "$0"/bindscan -i -b'

# 1. The whole pipe through both faces.
"$bin/fcsim" -f "$san" -- sh -c "$pipe" "$bin" > "$work/dropin.lines" 2> "$work/dropin.err"
"$bin/fcsim" --kernel -f "$san" -- sh -c "$pipe" "$bin" > "$work/kernel.lines" 2> "$work/kernel.err"
"$bin/pathview" -i < "$work/kernel.lines" > "$work/kernel.view" 2>&1
for face in dropin kernel; do
    check "$face: 4 TiB LUN line" grep -qx 'L 600a0980000090010000000000000000,(4096.00 GB)' "$work/$face.lines"
    check "$face: 4 TiB LUN report" grep -q 'Lun 0000000000000000 LUID=600a0980000090010000000000000000 capacity = 4096.00 GB' "$work/$face.err"
done
check "the faces give the same lines" cmp -s "$work/dropin.lines" "$work/kernel.lines"
check "the kernel shows all ones for the loop port" \
    test "$("$bin/fcsim" --kernel -f "$san" -- cat /sys/class/fc_host/host1/fabric_name /sys/class/fc_host/host2/fabric_name)" \
    = $'0xffffffffffffffff\n0xffffffffffffffff'
check "no A line for the loop and link-down ports" bash -c "! grep -q '^A ' '$work/kernel.lines'"
check "no fabric in the view" bash -c "! grep -qi 'fabric' '$work/kernel.view'"
check "the loop port's devices in the view" grep -q 'Lun 600a0980000090010000000000000000 (4096.00 GB)' "$work/kernel.view"
check "the module version has its epoch" \
    test "$("$bin/fcsim" --kernel -f "$san" -- cat /sys/module/lpfc/version)" = "0:8.3.7.34.4p"
check "lpfc's driver version without it" grep -q '^DriverVersion: *8\.3\.7\.34\.4p$' "$work/kernel.err"
check "qla2xxx's driver version" grep -q '^DriverVersion: *10\.02\.08\.200-k$' "$work/kernel.err"
check "no request failed" bash -c "! grep -q 'requests through' '$work/kernel.err'"

# 2. Every SG_IO fails (each SCSI command answers EIO): targetscan and
#    unitscan say so once per adapter port and kind, trace it, pass their
#    lines on and exit 5; the trace log lives in the namespace's own tmpfs.
sed 's/^  "targets"/  "faults": [{"command": "REPORT LUNS", "status": "ERROR"}, {"command": "INQUIRY", "status": "ERROR"},\n             {"command": "READ CAPACITY", "status": "ERROR"}],\n  "targets"/' \
    "$san" > "$work/failing.json"
grep '^a ' "$work/kernel.lines" > "$work/a.lines"
grep '^t ' "$work/kernel.lines" > "$work/t.lines"
"$bin/fcsim" --kernel -f "$work/failing.json" -- sh -c '
    mount -t tmpfs none /var/tmp || exit 99
    "$0"/targetscan -i -b -s -t 2 < "$1/a.lines" > "$1/ts.out" 2> "$1/ts.err"; echo "targetscan $?"
    "$0"/unitscan -i -b -s -t 2 < "$1/t.lines" > "$1/us.out" 2> "$1/us.err"; echo "unitscan $?"
    grep -c "the scan is incomplete" /var/tmp/quilld.log' "$bin" "$work" > "$work/status"
check "exit statuses and traced messages" test "$(cat "$work/status")" = $'targetscan 5\nunitscan 5\n4'
for tool in targetscan unitscan; do
    short=${tool:0:1}s
    want=$(printf '%s: all 2 REPORT LUNS requests through adapter port %s failed, the last with HBA_STATUS_ERROR (1): the scan is incomplete\n' \
        "$tool" 2100001b32000001 "$tool" 10000000c9000001)
    check "$tool: one message per port and kind" test "$(cat "$work/$short.err")" = "$want"
done
check "targetscan passes its lines on" cmp -s "$work/a.lines" "$work/ts.out"
check "unitscan passes its lines on" cmp -s "$work/t.lines" "$work/us.out"

# 3. HBA_ResetStatistics: counters read 0 (not available stays so); a port
#    without statistics stays without, through both faces.
"$bin/fcsim" -- "$build/tests/hba_reset" > "$work/reset.dropin"
"$bin/fcsim" --kernel -- "$build/tests/hba_reset" > "$work/reset.kernel"
check "reset alike through both faces" cmp -s "$work/reset.dropin" "$work/reset.kernel"
check "reset zeroes the counters" grep -qx '/sys/class/fc_host/host1 0 1234567 0 -> 0 0 0' "$work/reset.kernel"
check "reset keeps all ones" grep -qx '/sys/class/fc_host/host2 0 5120 -1 -> 0 0 -1' "$work/reset.kernel"
exit $fail
