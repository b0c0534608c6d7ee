#!/usr/bin/env bash
# pathview on port states and on line files viewed together.
#  - The dual-fabric LUNs behind the disk array of fcsim's default SAN
#    (its pipe's lines, saved in array.lines) with the state lines of each
#    case added: the exact audit, its exit status, and the state marks in
#    the tree; a crafted four-path LUN for "degraded".
#  - Two single-host line files: viewed as operands each keeps its own
#    devices (and two hosts of one name stay two); piped together as one
#    stream, the shared device name is said on stderr.
# Env: BIN_DIR, SRC_DIR, QUILL_TEST_TMP.
set -euo pipefail

pv="$BIN_DIR/pathview"
fx="$SRC_DIR/tests/tools/fixtures/pathview"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pathview_states.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The array's adapter ports and target ports: fabric a and fabric b.
A=10000000c9a00001 B=10000000c9b00001 TA=500a098000001001 TB=500a098000001002
states() { # CASE: the state lines of the case
  case $1 in
  none) ;;
  up) printf '%s\n' "u $A,online" "u $B,online" "v $A,8 Gbit/sec" "r $A:$TA,online" "r $B:$TB,online" ;;
  portdown) printf '%s\n' "u $A,online" "u $B,linkdown" "r $A:$TA,online" "r $B:$TB,online" ;;
  targetdown) printf '%s\n' "u $A,online" "u $B,online" "r $A:$TA,offline" "r $B:$TB,online" ;;
  fabricdown) printf '%s\n' "u $A,online" "u $B,linkdown" "r $A:$TA,online" "r $B:$TB,offline" ;;
  alldown) printf '%s\n' "u $A,linkdown" "r $B:$TB,12" ;;
  esac
}

# The audit of every case, each after a heading with its exit status.
for c in none up portdown targetdown fabricdown alldown; do
  { cat "$fx/array.lines"; states $c; } > "$tmp/$c.lines"
  set +e
  "$pv" -r "$tmp/$c.lines" > "$tmp/$c.audit" 2> "$tmp/$c.err"
  rc=$?
  set -e
  [ ! -s "$tmp/$c.err" ] || fail "$c: stderr: $(cat "$tmp/$c.err")"
  { echo "== $c: status $rc"; cat "$tmp/$c.audit"; } >> "$tmp/audits"
done

# Degraded: four paths, the one through one target port down.
printf '%s\n' 'a 2100000000000001,h' 'a 2100000000000002,h' \
  'A 2100000000000001,1000000000000001' 'A 2100000000000002,1000000000000002' \
  't 2100000000000001,5000000000000001' 't 2100000000000001,5000000000000002' \
  't 2100000000000002,5000000000000003' 't 2100000000000002,5000000000000004' \
  'l 5000000000000001,6000000000000001' 'l 5000000000000002,6000000000000001' \
  'l 5000000000000003,6000000000000001' 'l 5000000000000004,6000000000000001' \
  'r 2100000000000001:5000000000000001,offline' > "$tmp/degraded.lines"
set +e
"$pv" -r -i < "$tmp/degraded.lines" > "$tmp/degraded.audit"
rc=$?
set -e
{ echo "== degraded: status $rc"; cat "$tmp/degraded.audit"; } >> "$tmp/audits"
cmp "$tmp/audits" "$fx/states.expected" || { diff "$fx/states.expected" "$tmp/audits" >&2 || true; fail "audits differ"; }

# The same lines twice, in CR LF and with upper-case WWNs: the same audit,
# views and DOT document as the lines once.
awk '{ i = index($0, ","); printf "%s%s%s\r\n", substr($0, 1, 2), toupper(substr($0, 3, i - 3)), substr($0, i) }' \
  "$tmp/fabricdown.lines" > "$tmp/spelled.lines"
for opt in -r -i -g; do
  "$pv" $opt "$tmp/fabricdown.lines" < /dev/null > "$tmp/once$opt" 2>&1 || true
  cat "$tmp/fabricdown.lines" "$tmp/spelled.lines" | "$pv" $opt -i > "$tmp/twice$opt" 2>&1 || true
  cmp "$tmp/once$opt" "$tmp/twice$opt" || fail "$opt: repeated and respelled lines change the output"
done

# The tree marks ports that are not online, and only when states are read.
"$pv" -i < "$tmp/fabricdown.lines" 2> "$tmp/fabricdown.tree"
grep -qx "|--HBA \[$B\] /sys/class/fc_host/host3 \[linkdown\]" "$tmp/fabricdown.tree" || fail "no [linkdown] mark"
grep -qx "|     |--Device KESTREL \[$TB\] \[offline\]" "$tmp/fabricdown.tree" || fail "no [offline] mark"
[ "$(grep -cE ' \[[a-z]+\]$' "$tmp/fabricdown.tree")" = 2 ] || fail "marks on ports that are online"
"$pv" -i < "$tmp/up.lines" 2> "$tmp/up.tree"
"$pv" -i < "$tmp/none.lines" 2> "$tmp/none.tree"
cmp "$tmp/up.tree" "$tmp/none.tree" || fail "ports all online changed the tree"

# Two hosts saved apart, both with a /dev/sda, behind one array port; and
# two hosts that report one name.
two() { # NAME1 NAME2: the files s1.lines and s2.lines
  printf '%s\n' "a 2100000000000001,$1" 't 2100000000000001,5000000000000001' \
    'l 5000000000000001,6000000000000001' 'F 6000000000000001,5000000000000001:0000000000000000' \
    'P 5000000000000001:0000000000000000,/dev/sda' 'x 2100000000000001,/dev/sda' > "$tmp/s1.lines"
  printf '%s\n' "a 2100000000000002,$2" 't 2100000000000002,5000000000000001' \
    'l 5000000000000001,6000000000000001' 'F 6000000000000001,5000000000000001:0000000000000000' \
    'P 5000000000000001:0000000000000000,/dev/sda' 'x 2100000000000002,/dev/sda' > "$tmp/s2.lines"
}
two h1 h2
(cd "$tmp" && "$pv" -r s1.lines s2.lines) > "$tmp/apart.audit" 2> "$tmp/apart.err" || true
[ ! -s "$tmp/apart.err" ] || fail "files viewed together: stderr: $(cat "$tmp/apart.err")"
cat "$tmp/s1.lines" "$tmp/s2.lines" | "$pv" -r -i > "$tmp/merged.audit" 2> "$tmp/merged.err" || true
grep -qx 'pathview: hosts h1 and h2 both name an OS device /dev/sda: the lines do not tell them apart' \
  "$tmp/merged.err" || fail "no warning on one stream of two hosts' /dev/sda"
two localhost localhost
(cd "$tmp" && "$pv" -r s1.lines s2.lines) > "$tmp/clones.audit" 2>&1 || true
{ echo "== apart"; cat "$tmp/apart.audit"; echo "== clones"; cat "$tmp/clones.audit"; } > "$tmp/together"
cmp "$tmp/together" "$fx/together.expected" || { diff "$fx/together.expected" "$tmp/together" >&2 || true; fail "files viewed together differ"; }

# An operand that names no file: a read error, status 4.
set +e
"$pv" -r "$tmp/missing.lines" > /dev/null 2> "$tmp/missing.err"
rc=$?
set -e
[ "$rc" = 4 ] && grep -q "missing.lines" "$tmp/missing.err" || fail "missing file: status $rc"

echo "e2e_pathview_states: ok"
