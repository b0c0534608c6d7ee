#!/usr/bin/env bash
# The simulated kernel (fcsim --kernel) on its own: the SAN features it
# refuses, the files it writes (formats of the kernel's show functions,
# compared with a hand-checked listing), the SG_IO shim's answers to SCSI,
# CT and ELS requests with the SAN's faults, the call log, and nothing
# changed outside the namespace. The Linux FC library is not needed: a
# stand-in file takes its place in /etc/hba.conf when it is not built.
#   test_kernel.sh BUILD_DIR SOURCE_DIR TMP_DIR
set -u
build=$1 src=$2 tmp=$3
work=$(mktemp -d "$tmp/kernel.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
check() { # message, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the simulated kernel needs root and unshare -m"
    exit 77
fi

# An installed layout: bin/fcsim, lib/quill/ with the shim and the library.
mkdir -p "$work/inst/bin" "$work/inst/lib/quill"
cp "$build/bin/fcsim" "$work/inst/bin/"
cp "$build/lib/libfcsim_kernel.so" "$work/inst/lib/quill/"
lib=$(ls "$build"/lib/lib*linuxfc*.so 2>/dev/null | head -n 1)
if [ -n "$lib" ]; then cp "$lib" "$work/inst/lib/quill/"; else : > "$work/inst/lib/quill/liblinuxfc.so"; fi
fcsim=$work/inst/bin/fcsim
san=$src/kernel_san.json
probe=$build/tests/sgio_probe

# 1. Refused: faults keyed by call/adapter/port, statuses no kernel gives,
#    random answers. Each with one message and status 2.
refused() { # SAN text, expected message part
    printf '%s\n' "$1" > "$work/refused.json"
    "$fcsim" --kernel -f "$work/refused.json" -- true 2> "$work/refused.err"
    [ $? -eq 2 ] && grep -q "$2" "$work/refused.err"
}
check "call fault refused" refused '{"faults": [{"call": "OpenAdapter", "status": "ERROR"}]}' 'faults\[0\] is keyed by call'
check "adapter fault refused" refused '{"adapters": [{"name": "x"}], "faults": [{"adapter": "x", "status": "ERROR"}]}' 'faults\[0\] is keyed by adapter'
check "port fault refused" refused '{"adapters": [{"ports": [{"portWWN": "1000000000000001"}]}], "faults": [{"port": "1000000000000001", "status": "ERROR"}]}' 'is keyed by port'
check "status without kernel form refused" refused '{"faults": [{"command": "INQUIRY", "status": "ILLEGAL_WWN"}]}' 'no kernel answer can carry'
ports9=$(for i in 1 2 3 4 5 6 7 8 9; do printf '{"portWWN": "100000000000000%d"},' $i; done)
check "nine ports on one PCI device refused" refused "{\"adapters\": [{\"ports\": [${ports9%,}]}]}" 'more than 8 ports'
check "a target mapped with two target numbers refused" refused '{"adapters": [{"ports": [{"portWWN": "1000000000000001",
    "discovered": ["5000000000000001"], "mappings": [{"target": "5000000000000001", "lun": 0, "scsiTarget": 1},
    {"target": "5000000000000001", "lun": 1, "scsiTarget": 2}]}]}],
    "targets": [{"ports": [{"portWWN": "5000000000000001"}], "luns": [{"lun": 0}, {"lun": 1}]}]}' 'mapped with two SCSI bus/target numbers'
FCSIM_RANDOM=7 "$fcsim" --kernel -- true 2> "$work/random.err"
check "random answers refused" test $? -eq 2
check "random answers message" grep -q 'FCSIM_RANDOM.*no kernel counterpart' "$work/random.err"
check "missing SAN file refused" bash -c "! '$fcsim' --kernel -f '$work/none.json' true 2>/dev/null"

# 2. The files, as the kernel writes them.
outside_before=$(ls /sys/class/fc_host /sys/class/scsi_device 2>/dev/null; md5sum /etc/hba.conf; ls /dev | wc -l)
"$fcsim" --kernel -f "$san" -- sh "$src/dump_tree.sh" > "$work/tree.out" 2> "$work/tree.err"
check "tree dump runs" test $? -eq 0
check "tree as the kernel writes it" diff -u "$src/kernel_tree.expected" "$work/tree.out"
"$fcsim" --kernel -f "$san" -- sh -c 'cat /etc/hba.conf; test -f /dev/sg0 && test ! -c /dev/sg0 && test -c /dev/null && echo nodes-ok' \
    > "$work/conf.out"
check "hba.conf names the library" grep -q "^org.quill.linuxfc	$work/inst/lib/quill/lib.*linuxfc" "$work/conf.out"
check "nodes are regular files, null is the real one" grep -qx nodes-ok "$work/conf.out"
check "real classes still there" "$fcsim" --kernel -f "$san" -- test -e /sys/class/net/lo
# What other SCSI tools read: lsscsi lists every device with its target
# port (from the fc_transport view of its target), and each tmpfs is sized.
"$fcsim" --kernel -f "$san" -- sh -c 'ls /sys/class/scsi_device | wc -l; lsscsi -t; grep " /sys/devices tmpfs " /proc/mounts' \
    > "$work/lsscsi.out" 2>&1
devices=$(head -n 1 "$work/lsscsi.out")
check "lsscsi lists every device" test "$(grep -c '^\[[0-9]*:[0-9]*:[0-9]*:[0-9]*\]' "$work/lsscsi.out")" -eq "$devices"
check "lsscsi shows each device's FC target port" test "$(grep -c ' fc:0x[0-9a-f]*,0x[0-9a-f]\{6\} ' "$work/lsscsi.out")" -eq "$devices"
check "tmpfs sized from the SAN" grep -q 'size=[0-9]*k,nr_inodes=[0-9]*' "$work/lsscsi.out"
outside_after=$(ls /sys/class/fc_host /sys/class/scsi_device 2>/dev/null; md5sum /etc/hba.conf; ls /dev | wc -l)
check "nothing changed outside the namespace" test "$outside_before" = "$outside_after"

# 3. The shim: each request, its answer, its log line.
run() { "$fcsim" --kernel -f "${SAN:-$san}" -l "$work/calls.log" -- "$probe" "$@"; }
expect() { # message, expected output lines (grep -x each), then the probe's arguments
    local what=$1 want=$2; shift 2
    local out; out=$(run "$@" 2>&1)
    local line
    while IFS= read -r line; do
        if ! grep -qxF -- "$line" <<< "$out"; then echo "FAIL: $what: no line '$line' in:"; echo "$out"; fail=1; return; fi
    done <<< "$want"
}
expect "standard INQUIRY on sg" $'rc=0 errno=0\ndata=000005121f0000025155494c4c53494d54455354204449534b2020202020202030303432' \
    scsi /dev/sg0 120000002400 36
expect "REPORT LUNS on the sd node: LUNs 0, 1, flat 300 and a two-level one" \
    $'status=0x00 host=0x00 driver=0x00 resid=216 sb=0\ndata=000000200000000000000000000000000001000000000000412c0000000000000001000200000000' \
    scsi /dev/sdc a00000000000000001000000 256
expect "sense fault: CHECK CONDITION, NOT READY" $'status=0x02 host=0x00 driver=0x08 resid=4 sb=18\nsense=700002000000000a00000000040000000000' \
    scsi /dev/sg0 120180000400 4
expect "ERROR fault: the ioctl fails" 'rc=-1 errno=5' scsi /dev/sg1 250000000000000000000000 8
expect "TRY_AGAIN fault: host status time-out" 'status=0x00 host=0x03 driver=0x00 resid=256 sb=0' \
    scsi /dev/sg2 a00000000000000001000000 256
expect "unknown operation: INVALID COMMAND OPERATION CODE" 'sense=700005000000000a00000000200000000000' \
    scsi /dev/sg3 1b0000000000 0
expect "READ CAPACITY of a tape: CHECK CONDITION" 'status=0x02 host=0x00 driver=0x08 resid=8 sb=18' \
    scsi /dev/st0 250000000000000000000000 8
expect "lpfc refuses host CT" 'rc=-1 errno=22' bsg /dev/bsg/fc_host1 80000004 fffffa 01000000fa0100000101000000000000 2048
expect "lpfc refuses host ELS" 'rc=-1 errno=22' bsg /dev/bsg/fc_host1 80000003 030100 78000000df000000 256
expect "RNID as rport ELS" $'rc=0 errno=0\nresult=0 rcv=76 ctels=0 reason=0x00 resid=180' \
    bsg /dev/bsg/rport-1:0-0 40000001 0 78000000df000000 256
expect "RNID as host ELS to an address nobody has: fabric reject" 'result=0 rcv=0 ctels=3 reason=0x00 resid=256' \
    bsg /dev/bsg/fc_host3 80000003 123456 78000000df000000 256
expect "CT outside a fabric: the ioctl fails" 'rc=-1 errno=5' bsg /dev/bsg/fc_host3 80000004 fffffa 01000000fa0100000101000000000000 2048
expect "other ioctls reach the C library" 'rc=-1 errno=25' ioctl /dev/sg0
expect "bsg node of a LUN takes no sg_io_hdr" 'rc=-1 errno=22' scsi /dev/bsg/1:0:0:0 120000002400 36
# Host CT through a driver that serves it: the default SAN's fabric A.
SAN=$work/default.json; "$fcsim" --default > "$SAN"
expect "GIEL as host CT: accept with two elements" 'result=0 rcv=44 ctels=0 reason=0x00 resid=2004' \
    bsg /dev/bsg/fc_host1 80000004 fffffa 01000000fa0100000101000000000000 2048
expect "CT to another address: reject" 'result=0 rcv=16 ctels=0 reason=0x00 resid=2032' \
    bsg /dev/bsg/fc_host1 80000004 fffffc 01000000fa0100000101000000000000 2048
unset SAN
check "log: SCSI line" grep -q '^SG_IO dev=/dev/sg0 wwn=5000000000000101 lun=0000000000000000 op=0x12 evpd=1 page=0x80 size=4 -> fault=0 sense=02/04/00 scsi=0x02 host=0x00 len=0 pid=' "$work/calls.log"
check "log: CT line" grep -q '^FC_BSG dev=/dev/bsg/fc_host1 msg=0x80000004 did=fffffa cmd=0x0101 reqsize=16 rspsize=2048 -> ct=0x8002 len=44 pid=' "$work/calls.log"
check "log: RNID line" grep -q '^FC_BSG dev=/dev/bsg/rport-1:0-0 msg=0x40000001 els=0x78 format=0xdf wwn=5000000000000101 rspsize=256 -> els=LS_ACC len=76 pid=' "$work/calls.log"
exit $fail
