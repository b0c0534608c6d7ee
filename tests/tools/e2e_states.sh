#!/usr/bin/env bash
# Port states through the whole pipe on the default SAN, whose disk array
# (kestrel) sits in both fabrics: adapterscan writes each adapter port's
# state and speed (u, v), targetscan each target port's state as each
# adapter port sees it (r), and every later stage passes them on. Then the
# same lines written with CR LF endings and other WWN spellings give the
# same lines and views as the canonical ones.
# Env: BIN_DIR (programs), FCSIM_LIB_DIR (simulated library), SRC_DIR,
# QUILL_TEST_TMP.
set -euo pipefail

tmp="${QUILL_TEST_TMP:-/tmp}/e2e_states.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# pipe SAN OUT: the whole pipe's lines
pipe() {
  FCSIM_SAN=$1 "$BIN_DIR/adapterscan" -b < /dev/null 2> /dev/null |
    FCSIM_SAN=$1 "$BIN_DIR/targetscan" -i -b 2> /dev/null |
    FCSIM_SAN=$1 "$BIN_DIR/unitscan" -i -b 2> /dev/null |
    FCSIM_SAN=$1 "$BIN_DIR/bindscan" -i -b 2> /dev/null |
    FCSIM_SAN=$1 "$BIN_DIR/switchscan" -i -b 2> /dev/null > "$2"
}

# san NAME 'PORT=STATE ...': the default SAN with these port states
san() {
  python3 - "$SRC_DIR/sim/default_san.json" "$tmp/$1.json" "${@:2}" << 'EOF'
import json, sys
san = json.load(open(sys.argv[1]))
states = dict(a.split("=") for a in sys.argv[3:])
for group in san["adapters"] + san["targets"]:
    for port in group["ports"]:
        if port["portWWN"] in states:
            state = states.pop(port["portWWN"])
            port["portState"] = int(state) if state.isdigit() else state
assert not states, states
json.dump(san, open(sys.argv[2], "w"))
EOF
}

A=10000000c9a00001 B=10000000c9b00001 TA=500a098000001001 TB=500a098000001002
# case | port states | lines expected among the pipe's state lines
while IFS='|' read -r name states expected; do
  # shellcheck disable=SC2086
  san "$name" $states
  pipe "$tmp/$name.json" "$tmp/$name.lines"
  grep '^[uvr] ' "$tmp/$name.lines" > "$tmp/$name.state" || true
  for line in $expected; do
    grep -qx "${line//_/ }" "$tmp/$name.state" || fail "$name: no line \"${line//_/ }\""
  done
  [ "$(grep -c '^u ' "$tmp/$name.state")" = 3 ] || fail "$name: not one u line per adapter port"
  [ "$(grep -c '^v ' "$tmp/$name.state")" = 3 ] || fail "$name: not one v line per adapter port"
  [ "$(grep -c '^r ' "$tmp/$name.state")" = "$(grep -c '^t ' "$tmp/$name.lines")" ] ||
    fail "$name: not one r line per t line"
done << EOF
both up||u_$A,online u_$B,online v_$B,2_Gbit/sec v_10000000c9a00002,2_Gbit/sec r_$A:$TA,online r_$B:$TB,online
port down|$B=linkdown|u_$A,online u_$B,linkdown r_$B:$TB,online r_$A:$TA,online
target down|$TB=offline|u_$B,online r_$B:$TB,offline r_$A:$TA,online
fabric down|$B=linkdown $TB=offline|u_$B,linkdown r_$B:$TB,offline r_$A:$TA,online
codes outside the table|$A=diagnostics $TA=bypassed $B=12|u_$A,diagnostics r_$A:$TA,bypassed u_$B,12
EOF

# --- CR LF endings and WWN spellings --------------------------------------
# The lines of the "fabric down" case with CR LF endings and every WWN of
# 16 digits in upper case, after "0x" or with colons (by turns): the tools
# and pathview read them as the canonical lines.
python3 - "$tmp/fabric down.lines" "$tmp/spelled.lines" << 'EOF'
import re, sys
n = 0
def spell(m):
    global n
    n += 1
    w = m.group(0)
    return [w.upper(), "0x" + w, ":".join(w[i:i + 2] for i in range(0, 16, 2)).upper()][n % 3]
def field(text):
    return re.sub(r"(?<![0-9a-f])[0-9a-f]{16}(?![0-9a-f])", spell, text)
with open(sys.argv[2], "w", newline="") as out:
    for line in open(sys.argv[1]):
        letter, arg1, arg2 = line[0], *line[2:].rstrip("\n").split(",", 1)
        # LUIDs (arg2 of l, arg1 of L and F) are no WWNs, however they look
        arg1 = arg1 if letter in "LF" else field(arg1)
        arg2 = field(arg2) if letter in "tAiSpcF" else arg2
        out.write(f"{letter} {arg1},{arg2}\r\n")
EOF
grep -q ':[0-9A-F][0-9A-F]:' "$tmp/spelled.lines" && grep -q '0x' "$tmp/spelled.lines" ||
  fail "the spelled lines hold no other spellings"
san plain
FCSIM_SAN="$tmp/plain.json" "$BIN_DIR/switchscan" -i -b < "$tmp/spelled.lines" > "$tmp/respelled.lines" 2> /dev/null
head -n "$(wc -l < "$tmp/spelled.lines")" "$tmp/respelled.lines" | cmp -s "$tmp/fabric down.lines" - ||
  fail "switchscan -b does not pass the spelled lines on as the canonical ones"
"$BIN_DIR/pathview" -i < "$tmp/fabric down.lines" > "$tmp/canonical.view" 2>&1
"$BIN_DIR/pathview" -i < "$tmp/spelled.lines" > "$tmp/spelled.view" 2>&1
cmp -s "$tmp/canonical.view" "$tmp/spelled.view" || fail "pathview: the spelled lines give another view"
grep -q '/dev/sd' "$tmp/canonical.view" || fail "pathview: the view shows no device"

[ "$failures" = 0 ] || exit 1
echo "e2e_states: all checks passed"
