#!/usr/bin/env bash
# pathview -J and -d as programs: the documents validate against
# docs/pathview.schema.json (python3-jsonschema) and read back with jq,
# the exit statuses of -d, and the usage errors of the two options.
# Env: BIN_DIR (programs), SRC_DIR (source tree), QUILL_TEST_TMP.
set -euo pipefail

pv="$BIN_DIR/pathview"
fx="$SRC_DIR/tests/tools/fixtures/pathview"
schema="$SRC_DIR/docs/pathview.schema.json"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pathview_json.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# st CMD...: runs a command without stopping the script; its exit status
# in $status (redirections given to st apply to the command).
st() { set +e; "$@"; status=$?; set -e; }
validate() {
  /usr/bin/python3 - "$schema" "$1" <<'EOF' || fail "$1 does not validate against the schema"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft7Validator.check_schema(schema)
jsonschema.validate(json.load(open(sys.argv[2])), schema)
EOF
}

# -J: the model, valid against its schema, and the README's questions.
"$pv" -J -i < "$fx/san.in" > "$tmp/model.json" 2> "$tmp/model.err"
[ ! -s "$tmp/model.err" ] || fail "-J wrote to stderr"
validate "$tmp/model.json"
sees=$(jq -r --arg l 600a098038303053453f463045727a36 \
  '.hosts[] | select(any(.luns[]; .luid == $l)) | .identity' "$tmp/model.json" | tr '\n' ' ')
[ "$sees" = "hostA hostB " ] || fail "hosts that see the LUN: $sees"
what=$(jq -r --arg h hostB --arg d /dev/sdd '.hosts[] | select(.identity == $h) | .luns[]
  | .luid as $l | .paths[] | select(.device == $d) | "\($l) \(.adapterPort) \(.targetPort)"' "$tmp/model.json")
[ "$what" = "600a098038303053453f463045727a36 2100001b32a0c0d1 500a098000000002" ] || fail "hostB:/dev/sdd is $what"
# No line at all: a model of nothing, still a document.
"$pv" -J -i < /dev/null > "$tmp/empty.json"
validate "$tmp/empty.json"
[ "$(jq -c '[.hosts, .audit.luns]' "$tmp/empty.json")" = '[[],0]' ] || fail "-J of no line"
# -b passes the lines on: the document goes to stderr.
"$pv" -J -i -b < "$fx/san.in" > "$tmp/pass.out" 2> "$tmp/pass.err"
cmp -s "$tmp/pass.out" "$fx/san.in" || fail "-J -b did not pass the lines through"
cmp -s "$tmp/pass.err" "$tmp/model.json" || fail "-J -b: the document is not on stderr"

# -d on a saved scan and a later one: a target port unzoned from an
# adapter port (a path lost), a LUN added, a capacity grown.
grep -v '^t 2100001b32a0c0d1,500a098000000002$' "$fx/san.in" |
  sed 's/^L 600a098038303053453f463045727a36,(10.00 GB)$/L 600a098038303053453f463045727a36,(12.00 GB)/' > "$tmp/after.lines"
printf '%s\n' 'l 500a098000000003,600a098038303053453f463045727a40' 'L 600a098038303053453f463045727a40,(1.00 GB)' \
  >> "$tmp/after.lines"
st "$pv" -d "$fx/san.in" "$tmp/after.lines" > "$tmp/diff.out"; [ "$status" = 7 ] || fail "-d on two scans: status $status"
cat > "$tmp/diff.expected" <<'EOF'
hostA: changed capacity of LUN 600a098038303053453f463045727a36: (10.00 GB) -> (12.00 GB)
hostB: lost target 500a098000000002 of adapter port 2100001b32a0c0d1
hostB: changed capacity of LUN 600a098038303053453f463045727a36: (10.00 GB) -> (12.00 GB)
hostB: changed verdict of LUN 600a098038303053453f463045727a36: one adapter port, one fabric -> single path
hostB: lost path 2100001b32a0c0d1:500a098000000002 of LUN 600a098038303053453f463045727a36 (/dev/sdd)
hostB: added LUN 600a098038303053453f463045727a40 (1.00 GB)
6 changes, 0 LUNs lost redundancy
EOF
cmp -s "$tmp/diff.out" "$tmp/diff.expected" || { diff "$tmp/diff.expected" "$tmp/diff.out" >&2 || true; fail "-d report differs"; }
# The same with -J, the later scan from stdin.
st "$pv" -d -J "$fx/san.in" - < "$tmp/after.lines" > "$tmp/diff.json"; [ "$status" = 7 ] || fail "-d -J: status $status"
validate "$tmp/diff.json"
[ "$(jq -r '.changes | map(.change + " " + .what) | join(",")' "$tmp/diff.json")" = \
  "changed LUN,lost target,changed LUN,changed LUN,lost path,added LUN" ] ||
  fail "-d -J changes: $(jq -c '.changes | map(.change + " " + .what)' "$tmp/diff.json")"
[ "$(jq -c '.summary' "$tmp/diff.json")" = '{"changes":6,"lostRedundancy":0}' ] || fail "-d -J summary"

# Nothing changed: no output, status 0 (also as JSON: changed false); -s:
# the status alone.
st "$pv" -d "$fx/san.in" "$fx/san.in" > "$tmp/same.out"; [ "$status" = 0 ] && [ ! -s "$tmp/same.out" ] ||
  fail "-d on one scan twice: status $status or output"
st "$pv" -d -J "$fx/san.in" "$fx/san.in" > "$tmp/same.json"; [ "$status" = 0 ] || fail "-d -J same: status"
validate "$tmp/same.json"
[ "$(jq '.changed' "$tmp/same.json")" = false ] || fail "-d -J same: changed is not false"
st "$pv" -s -d "$fx/san.in" "$tmp/after.lines" > "$tmp/quiet.out"; [ "$status" = 7 ] && [ ! -s "$tmp/quiet.out" ] ||
  fail "-s -d: status $status or output"

# A file that cannot be read: status 4 and the reason on stderr.
st "$pv" -d "$fx/san.in" "$tmp/missing.lines" 2> "$tmp/missing.err"; [ "$status" = 4 ] || fail "missing file: status $status"
grep -q "cannot read $tmp/missing.lines" "$tmp/missing.err" || fail "missing file: no message"
st "$pv" -d "$fx/san.in" "$tmp" 2> /dev/null; [ "$status" = 4 ] || fail "a folder as a file: status $status"

# Lines of every letter carrying random bytes: -J still writes valid JSON
# (the text rule), and -d finds them unchanged in a copy. (Not in another
# order: where two lines give one port two fabrics, the later one wins.)
awk 'BEGIN {
  srand(11); letters = "atibAsSflLpcnFPx"
  for (i = 0; i < 3000; i++) {
    line = substr(letters, int(rand() * 16) + 1, 1) " "
    n = int(rand() * 40)
    for (j = 0; j < n; j++) {
      r = rand()
      if (r < 0.1) line = line ","
      else if (r < 0.15) line = line ":"
      else if (r < 0.25) line = line sprintf("%c", int(rand() * 255) + 1)
      else line = line substr("0123456789abcdef", int(rand() * 16) + 1, 1)
    }
    print line
  }
}' > "$tmp/random.in"
"$pv" -J -i < "$tmp/random.in" | jq empty || fail "-J of random lines is not JSON"
cp "$tmp/random.in" "$tmp/random.copy"
st "$pv" -d "$tmp/random.in" "$tmp/random.copy" > "$tmp/random.diff"; [ "$status" = 0 ] ||
  { head -n 5 "$tmp/random.diff" >&2; fail "-d of random lines and their copy: status $status"; }

# Usage errors: status 1 with the help text.
while read -r args; do
  # shellcheck disable=SC2086
  st "$pv" $args < /dev/null 2> "$tmp/usage.err"; [ "$status" = 1 ] || fail "pathview $args: status $status"
  head -n 1 "$tmp/usage.err" | grep -q '^Usage:  pathview ' || fail "pathview $args: no usage text"
done <<EOF
-J -r -i
-Jg -i
-d $fx/san.in
-d $fx/san.in $fx/san.in $fx/san.in
-d - -
-d -r $fx/san.in $fx/san.in
-d -i $fx/san.in $fx/san.in
EOF
echo "e2e_pathview_json: ok"
