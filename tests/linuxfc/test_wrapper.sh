#!/usr/bin/env bash
# The library through the system's FC-HBA wrapper: in a private mount
# namespace, a fixture sysfs over /sys and an hba.conf naming only this
# library; adapterscan must list the fixture's ports.
# Usage: test_wrapper.sh BIN_DIR TESTS_DIR LIBRARY TMP_DIR
set -u
bin=$1 tests=$2 lib=$3 tmp=$4
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: needs root and unshare -m"
    exit 77
fi
work=$(mktemp -d "$tmp/lfc-wrapper.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
"$tests/lfc_mktree" "$work/tree" || { echo "FAIL: fixture"; exit 1; }
printf 'org.quill.linuxfc %s\n' "$lib" > "$work/hba.conf"

unshare -m bash -c '
    set -e
    mount --make-rprivate /
    mount -t tmpfs lfc-sys /sys
    cp -a "$1/tree/sys/." /sys/
    mount --bind "$1/hba.conf" /etc/hba.conf
    "$2/adapterscan" -s -b < /dev/null > "$1/lines"
    "$2/adapterscan" > "$1/report" 2>&1
' _ "$work" "$bin" || { echo "FAIL: adapterscan under the fixture"; exit 1; }

fail=0
check() {
    if grep -q "$2" "$work/$1"; then echo "ok: $3"; else echo "FAIL: $3"; fail=1; fi
}
check lines '^b 2100001b32000003,/sys/class/fc_host/host3$' "host3 through the wrapper"
check lines '^b 2100001b32000004,/sys/class/fc_host/host4$' "host4 on the same card"
check lines '^b 2f00001b32000005,/sys/class/fc_host/host5$' "the NPIV port"
check lines '^A 2100001b32000003,100000051e0a0001$' "the fabric of host3"
check report 'QLE2562' "the model from fc_host"
n=$(grep -c '^b ' "$work/lines")
if [ "$n" -eq 5 ]; then echo "ok: five ports"; else echo "FAIL: $n ports"; cat "$work/lines"; fail=1; fi
exit $fail
