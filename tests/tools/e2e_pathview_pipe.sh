#!/usr/bin/env bash
# The whole pipe of query tools on a simulated SAN, ending in pathview:
# adapterscan | targetscan | unitscan | bindscan | switchscan | pathview -i.
# The views must show the SAN's paths byte for byte; the logical unit
# identifiers and the host name come from the lines and the host.
# Env: BIN_DIR, FCSIM_LIB_DIR, SRC_DIR, QUILL_TEST_TMP.
set -euo pipefail

fx="$SRC_DIR/tests/tools/fixtures/pathview"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pathview_pipe.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export FCSIM_SAN="$fx/pipe_san.json"
unset FCSIM_LOG FCSIM_RANDOM

b=$BIN_DIR
"$b/adapterscan" -b 2> "$tmp/adapterscan.err" |
  "$b/targetscan" -i -b 2> "$tmp/targetscan.err" |
  "$b/unitscan" -i -b 2> "$tmp/unitscan.err" |
  "$b/bindscan" -i -b 2> "$tmp/bindscan.err" |
  "$b/switchscan" -i -b 2> "$tmp/switchscan.err" |
  tee "$tmp/lines" |
  "$b/pathview" -i -b > "$tmp/passed" 2> "$tmp/views" ||
  fail "the pipe failed (status ${PIPESTATUS[*]})"

cmp "$tmp/passed" "$tmp/lines" || fail "pathview -b changed the lines"
for letter in a b A t f i s l L F P x p n c; do
  grep -q "^$letter " "$tmp/lines" || fail "no '$letter' line reached pathview"
done

# The identifier of each logical unit, from unitscan's LUID-to-key lines.
luid() { awk -v key="500a098000000001:$1" '$1 == "F" { split($2, v, ","); if (v[2] == key) { print v[1]; exit } }' "$tmp/lines"; }
luid0=$(luid 0000000000000000)
luid1=$(luid 0001000000000000)
[ -n "$luid0" ] && [ -n "$luid1" ] || fail "no F lines for the array's LUNs"
host=$(awk '$1 == "a" { sub(/^[^,]*,/, "", $0); print; exit }' "$tmp/lines")
[ -n "$host" ] || fail "no host name in the a lines"

sed -e "s|@HOST@|$host|" -e "s|@LUID0@|$luid0|g" -e "s|@LUID1@|$luid1|g" "$fx/pipe.expected" > "$tmp/expected"
cmp "$tmp/views" "$tmp/expected" || { diff "$tmp/expected" "$tmp/views" >&2 || true; fail "views differ"; }

echo "e2e_pathview_pipe: ok"
