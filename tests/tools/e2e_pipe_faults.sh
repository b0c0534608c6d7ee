#!/usr/bin/env bash
# The tool pipe ending in pathview where something goes wrong on the way:
# an adapter without per-port mappings in two fabrics, and a stage whose
# FC-HBA library does not load. pathview must show what it shows without
# the fault (for the failing stage: the lines of the stages before it).
# Env: BIN_DIR, FCSIM_LIB_DIR, SRC_DIR, QUILL_TEST_TMP.
set -euo pipefail

fx="$SRC_DIR/tests/tools/fixtures"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pipe_faults.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_LOG FCSIM_RANDOM
b=$BIN_DIR

# pipe SAN LINES VIEWS: the whole pipe on a SAN file.
pipe() {
  FCSIM_SAN=$1 bash -c 'set -o pipefail; b=$0
    $b/adapterscan -b 2> /dev/null | $b/targetscan -i -b 2> /dev/null | $b/unitscan -i -b 2> /dev/null |
      $b/bindscan -i -b 2> /dev/null | $b/switchscan -i -b 2> /dev/null' "$b" > "$2" ||
    fail "pipe on $1 failed"
  "$b/pathview" -i < "$2" 2> "$3"
}

# --- Two fabrics, mappings only adapter-wide -------------------------------
# Each port gets the x line of its own fabric's disk only, and pathview
# shows the same paths as for the same SAN with per-port mappings.
dual="$fx/tools/dual_fabric_san.json"
sed 's/"perPortMappings": false/"perPortMappings": true/' "$dual" > "$tmp/perport.json"
pipe "$dual" "$tmp/dual.lines" "$tmp/dual.views"
pipe "$tmp/perport.json" "$tmp/perport.lines" "$tmp/perport.views"
[ "$(grep '^x ' "$tmp/dual.lines")" = "x 10000000c9000001,/dev/sda
x 10000000c9000002,/dev/sdb" ] || { grep '^x ' "$tmp/dual.lines" >&2; fail "x lines of the adapter-wide mappings"; }
[ "$(grep -c '^P ' "$tmp/dual.lines")" = 4 ] || fail "P lines of the adapter-wide mappings"
grep -q -- '--/dev/sdb$' "$tmp/dual.views" || fail "the second port's device path is lost"
cmp "$tmp/dual.views" "$tmp/perport.views" ||
  { diff "$tmp/perport.views" "$tmp/dual.views" >&2 || true; fail "views differ from per-port mappings"; }

# --- A stage whose library fails mid-pipe ----------------------------------
# targetscan exits with 3 and passes its input on: the later stages and
# pathview see what they see in the pipe without targetscan.
san="$fx/pathview/pipe_san.json"
printf '{"adapters": [' > "$tmp/bad.json"
export FCSIM_SAN=$san
set +e
"$b/adapterscan" -b 2> /dev/null |
  FCSIM_SAN="$tmp/bad.json" "$b/targetscan" -i -b 2> "$tmp/mid.err" |
  "$b/unitscan" -i -b 2> /dev/null | "$b/bindscan" -i -b 2> /dev/null |
  "$b/pathview" -i -b > "$tmp/mid.lines" 2> "$tmp/mid.views"
statuses="${PIPESTATUS[*]}"
set -e
[ "$statuses" = "0 3 0 0 0" ] || fail "exit statuses of the pipe: $statuses"
grep -qx 'Unable to load FC-HBA API library, error=1' "$tmp/mid.err" || fail "no message from the failing stage"
"$b/adapterscan" -b 2> /dev/null | "$b/unitscan" -i -b 2> /dev/null | "$b/bindscan" -i -b 2> /dev/null > "$tmp/ref.lines"
cmp "$tmp/mid.lines" "$tmp/ref.lines" || fail "lines of the earlier stage not passed through"
"$b/pathview" -i < "$tmp/ref.lines" 2> "$tmp/ref.views"
grep -q '^|--HBA \[10000000c9000001\]' "$tmp/mid.views" || fail "pathview lost the adapter ports"
cmp "$tmp/mid.views" "$tmp/ref.views" || fail "views differ from the pipe without the failing stage"

echo "e2e_pipe_faults: ok"
