#!/usr/bin/env bash
# A target whose last LUN fails the standard INQUIRY stays a target: the
# whole tool pipe on a SAN with that fault gives pathview exactly the views
# it gives on the same SAN without the fault, the target's t and f lines
# included.
# Env: BIN_DIR, FCSIM_LIB_DIR, SRC_DIR, QUILL_TEST_TMP.
set -euo pipefail

fx="$SRC_DIR/tests/disco/fixtures"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_last_lun_fails.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_RANDOM
cp "$fx/last_lun_fails.json" "$tmp/faulty.json"
grep -v '"faults"' "$fx/last_lun_fails.json" > "$tmp/sound.json"

# pipe NAME: the pipe on $tmp/NAME.json; lines in NAME.lines, views in
# NAME.views, the tools' reports in NAME.reports, call log in NAME.log.
pipe() {
  local b=$BIN_DIR
  FCSIM_SAN="$tmp/$1.json" FCSIM_LOG="$tmp/$1.log" bash -c '
    set -o pipefail
    b=$1
    e=$2.reports
    "$b/adapterscan" -b 2>> "$e" | "$b/targetscan" -i -b 2>> "$e" | "$b/unitscan" -i -b 2>> "$e" |
      "$b/bindscan" -i -b 2>> "$e" | "$b/switchscan" -i -b 2>> "$e" | tee "$2.lines" |
      "$b/pathview" -i > /dev/null 2> "$2.views"' _ "$b" "$tmp/$1" ||
    fail "the pipe failed on $1.json"
}
pipe sound
pipe faulty

grep -q 'HBA_SendScsiInquiry .*lun=0002000000000000 evpd=0 .*fault=0 status=1' "$tmp/faulty.log" ||
  fail "the fault did not hit the last LUN's INQUIRY"
grep -qx 't 10000000c9000001,500a098000000001' "$tmp/faulty.lines" || fail "no t line for the target"
grep -qx 'f 500a098000000001,ARRAY' "$tmp/faulty.lines" || fail "no f line with the first LUNs' product"
grep -q 'Device ARRAY \[500a098000000001\]' "$tmp/faulty.views" || fail "pathview does not show the target"
cmp "$tmp/sound.lines" "$tmp/faulty.lines" || { diff "$tmp/sound.lines" "$tmp/faulty.lines" >&2 || true; fail "lines differ"; }
cmp "$tmp/sound.views" "$tmp/faulty.views" || { diff "$tmp/sound.views" "$tmp/faulty.views" >&2 || true; fail "views differ"; }

echo "e2e_last_lun_fails: ok"
