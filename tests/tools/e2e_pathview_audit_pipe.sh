#!/usr/bin/env bash
# The audit of port states through the whole pipe: fcsim's default SAN cut
# to its disk array (whose LUNs are dual-fabric) and the array's adapter
# ports, with the port states of each case set in the SAN; the query tools
# write the state lines and pathview -r judges the LUNs on the paths up
# (the exact rows of crafted state lines are e2e_pathview_states.sh's).
# Env: BIN_DIR, FCSIM_LIB_DIR, SRC_DIR, QUILL_TEST_TMP.
set -euo pipefail

tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pathview_audit_pipe.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM
b=$BIN_DIR

# san OUT PORT=STATE...: the array's part of the default SAN, these states set
san() {
  python3 - "$SRC_DIR/sim/default_san.json" "$@" << 'PY'
import json, sys
san = json.load(open(sys.argv[1]))
states = dict(a.split("=") for a in sys.argv[3:])
keep = {"500a098000001001", "500a098000001002"}
drop = set()
targets = []
for t in san["targets"]:
    if any(p["portWWN"] in keep for p in t["ports"]):
        targets.append(t)
    else:
        drop.update(p["portWWN"] for p in t["ports"])
san["targets"] = targets
for group in san["adapters"] + san["targets"]:
    for p in group["ports"]:
        if "discovered" in p:
            p["discovered"] = [w for w in p["discovered"] if w not in drop]
        if isinstance(p.get("mappings"), list):
            p["mappings"] = [m for m in p["mappings"] if m.get("target") not in drop]
        if p["portWWN"] in states:
            p["portState"] = states.pop(p["portWWN"])
for f in san["fabrics"]:
    for sw in f["switches"]:
        for port in sw["ports"]:
            port["attached"] = [w for w in port.get("attached", []) if w not in drop]
assert not states, states
json.dump(san, open(sys.argv[2], "w"))
PY
}
pipe() { # SAN: the whole pipe's lines
  FCSIM_SAN=$1 "$b/adapterscan" -b < /dev/null 2> /dev/null | FCSIM_SAN=$1 "$b/targetscan" -i -b 2> /dev/null |
    FCSIM_SAN=$1 "$b/unitscan" -i -b 2> /dev/null | FCSIM_SAN=$1 "$b/bindscan" -i -b 2> /dev/null |
    FCSIM_SAN=$1 "$b/switchscan" -i -b 2> /dev/null
}
# audit NAME LINES: the verdicts of the array's five LUNs, one word list per
# line ("redundant", "single path", ...), then the exit status
audit() {
  set +e
  "$b/pathview" -r "$2" > "$tmp/$1.audit"
  local rc=$?
  set -e
  sed -n 's/^.*  \([a-z][a-z ,]*\)$/\1/p' "$tmp/$1.audit" | sort | uniq -c | sed 's/^ *//'
  echo "status $rc"
}

A=10000000c9a00001 B=10000000c9b00001 TA=500a098000001001 TB=500a098000001002
san "$tmp/up.json"
pipe "$tmp/up.json" > "$tmp/up.lines"
grep -q '^l ' "$tmp/up.lines" || fail "the array's pipe gave no LUN lines"

# No state lines: judged on every path, no paths-up column.
grep -v '^[uvr] ' "$tmp/up.lines" > "$tmp/none.lines"
[ "$(audit none "$tmp/none.lines")" = "$(printf '5 redundant\nstatus 0')" ] || fail "no states: $(cat "$tmp/none.audit")"
! grep -q 'PATHS UP' "$tmp/none.audit" || fail "no states: a paths-up column"

grep -q '^u ' "$tmp/up.lines" && grep -q '^r ' "$tmp/up.lines" || fail "the pipe wrote no state lines"
# case | port states | verdicts and status
while IFS='|' read -r name states expected; do
  # shellcheck disable=SC2086
  [ "$name" = up ] || san "$tmp/$name.json" $states
  [ "$name" = up ] || pipe "$tmp/$name.json" > "$tmp/$name.lines"
  got=$(audit "$name" "$tmp/$name.lines")
  [ "$got" = "$(printf "$expected")" ] || fail "$name: $(cat "$tmp/$name.audit")"
  grep -q 'PATHS UP' "$tmp/$name.audit" || fail "$name: no paths-up column"
done << CASES
up||5 redundant\nstatus 0
portdown|$B=linkdown|5 single path\nstatus 6
targetdown|$TA=offline|5 single path\nstatus 6
fabricdown|$B=linkdown $TB=offline|5 single path\nstatus 6
alldown|$A=linkdown $TB=offline|5 no path up\nstatus 6
CASES

echo "e2e_pathview_audit_pipe: ok"
