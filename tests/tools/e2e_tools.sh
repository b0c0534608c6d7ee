#!/usr/bin/env bash
# The five scanners as real processes on a small simulated SAN: each stage's
# report and lines in the standard pipe, the XML documents, output routing,
# operands and stdin lines, help and exit statuses, a library that will not
# load, WWN fields that are not WWNs, and a user other than root.
# Env: BIN_DIR (programs), FCSIM_LIB_DIR (simulated library), SRC_DIR,
# QUILL_TEST_TMP.
set -euo pipefail

fx="$SRC_DIR/tests/tools/fixtures/tools"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_tools.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export FCSIM_SAN="$fx/san.json"
unset FCSIM_LOG FCSIM_RANDOM

tools="adapterscan targetscan unitscan bindscan switchscan"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run NAME TOOL ARGS... < input: stdout, stderr and exit status of one run
# in $tmp/NAME.out, .err, .rc
run() {
  local name=$1 tool=$2; shift 2
  set +e
  "$BIN_DIR/$tool" "$@" > "$tmp/$name.out" 2> "$tmp/$name.err"
  echo $? > "$tmp/$name.rc"
  set -e
}
rc() { cat "$tmp/$1.rc"; }
empty() { [ ! -s "$tmp/$1" ]; }
same() {  # same FILE EXPECTED WHAT
  cmp -s "$1" "$2" || { fail "$3"; diff "$2" "$1" | head -20 >&2 || true; }
}

# The expected pipe lines carry the host name as @HOST@.
host=$(uname -n)
while IFS= read -r line; do printf '%s\n' "${line//@HOST@/$host}"; done < "$fx/pipe.lines" > "$tmp/pipe.expected"

# --- The standard pipe, one stage at a time --------------------------------
# Each stage with -b passes on every line it read, in order, before its own;
# its report goes to stderr.
run s1 adapterscan -b < /dev/null
run s2 targetscan -i -b < "$tmp/s1.out"
run s3 unitscan -i -b < "$tmp/s2.out"
run s4 bindscan -i -b < "$tmp/s3.out"
run s5 switchscan -i -b < "$tmp/s4.out"
n=1
prev=/dev/null
for t in $tools; do
  [ "$(rc s$n)" = 0 ] || fail "$t in the pipe: exit status $(rc s$n)"
  same "$tmp/s$n.err" "$fx/$t.txt" "$t report in the pipe"
  lines=$(wc -l < "$prev")
  head -n "$lines" "$tmp/s$n.out" | cmp -s - "$prev" || fail "$t did not pass its input on first"
  [ "$(wc -l < "$tmp/s$n.out")" -gt "$lines" ] || fail "$t added no line"
  prev="$tmp/s$n.out"
  n=$((n + 1))
done
same "$tmp/s5.out" "$tmp/pipe.expected" "lines at the end of the pipe"
letters=$(cut -c1 "$tmp/s5.out" | sort -u | tr -d '\n')
[ "$letters" = "AFLPabcfilnprstuvx" ] || fail "pipe letters: $letters"

# The same pipe run as a real shell pipe gives the same lines.
"$BIN_DIR/adapterscan" -b 2> /dev/null | "$BIN_DIR/targetscan" -i -b 2> /dev/null |
  "$BIN_DIR/unitscan" -i -b 2> /dev/null | "$BIN_DIR/bindscan" -i -b 2> /dev/null |
  "$BIN_DIR/switchscan" -i -b 2> /dev/null > "$tmp/pipe.out"
same "$tmp/pipe.out" "$tmp/pipe.expected" "shell pipe lines"

# A port outside any fabric has no `A` line; a LUN without LUID gives no
# unitscan line (its LUN key appears only in bindscan's `P` line).
grep -q '^A 10000000c9a00002,' "$tmp/s5.out" && fail "A line for the port outside any fabric"
grep -q '^b 10000000c9a00002,' "$tmp/s5.out" || fail "no b line for the port outside any fabric"
grep -q '^F .*:0001000000000000$' "$tmp/s5.out" && fail "F line for a LUN without LUID"
grep -q '^P 500a098000001001:0001000000000000,' "$tmp/s5.out" || fail "no P line for the LUN without LUID"
grep -q 'LUID=<unknown> capacity = 1.00 GB$' "$tmp/s3.err" || fail "LUN without LUID not reported"
# Product ids padded to 16 lose the padding; a saturated capacity is a bound.
grep -qx 'f 500a098000001001,KESTREL' "$tmp/s5.out" || fail "padded product id not trimmed"
grep -qx 'L 600a0b800011102200000000000000aa,(>= 2048.00 GB)' "$tmp/s5.out" || fail "saturated capacity line"
# Two adapter ports in one fabric: the first gives the `i` lines.
[ "$(grep -c '^i 10000000c9a00001,' "$tmp/s5.out")" = 2 ] && ! grep -q '^i 10000000c9b00001,' "$tmp/s5.out" ||
  fail "i lines not from the first adapter port of the fabric"

# Without -i and -b the report goes to stdout and stderr stays empty.
run plain unitscan 10000000c9a00001,500a098000002001
[ "$(rc plain)" = 0 ] && empty plain.err || fail "plain unitscan: status or stderr"
grep -q '^Lun 412c000000000000 LUID=5006048000003000 capacity = 4.00 GB$' "$tmp/plain.out" ||
  fail "plain unitscan report on stdout"

# --- XML -----------------------------------------------------------------------
crlf=$'\r'
for t in $tools; do
  run "x-$t" "$t" -i -x < "$tmp/pipe.expected"
  f="$tmp/x-$t.err"
  [ "$(rc "x-$t")" = 0 ] && empty "x-$t.out" || fail "$t -i -x: status or stdout"
  xmllint --noout "$f" 2> "$tmp/xmllint.err" || { fail "$t XML does not parse"; head -5 "$tmp/xmllint.err" >&2; }
  [ "$(head -n 3 "$f")" = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>$crlf
$crlf
<QUILL.RESPONSE>$crlf" ] || fail "$t XML head"
  [ "$(tail -n 1 "$f")" = "</QUILL.RESPONSE>$crlf" ] || fail "$t XML end"
  [ "$(grep -vc "$crlf\$" "$f")" = 0 ] || fail "$t XML line without CR LF"
  [ "$(sed -n 4p "$f" | cut -c1-3)" = "  <" ] || fail "$t XML elements not at level 1"
done
# Device texts with markup are escaped.
grep -q 'ProductId="&lt;LAB&gt; &apos;X&apos; &amp; &quot;Y&quot; "' "$tmp/x-targetscan.err" || fail "product id not escaped"

# -x with -b: XML on stderr, the lines (input, then its own) on stdout.
run xb unitscan -i -x -b < "$tmp/s2.out"
same "$tmp/xb.out" "$tmp/s3.out" "unitscan -x -b lines"
xmllint --noout "$tmp/xb.err" 2> /dev/null || fail "unitscan -x -b: XML on stderr does not parse"

# The later of -s and -x wins.
run sx unitscan -s -x 10000000c9a00001,500a098000002001
grep -q '^<QUILL.RESPONSE>' "$tmp/sx.out" || fail "-s -x gave no XML"
run xs unitscan -x -s 10000000c9a00001,500a098000002001
[ "$(rc xs)" = 0 ] && empty xs.out && empty xs.err || fail "-x -s printed something"
# -s alone: a successful run is silent; -s -b writes only the lines.
run silent adapterscan -s
[ "$(rc silent)" = 0 ] && empty silent.out && empty silent.err || fail "adapterscan -s printed something"
run silentb adapterscan -s -b
same "$tmp/silentb.out" "$tmp/s1.out" "adapterscan -s -b lines"
empty silentb.err || fail "adapterscan -s -b wrote a report"

# --- Operands and stdin lines ----------------------------------------------
# A WWN without comma selects nothing; followed by a comma it selects the port.
run nocomma targetscan -b 10000000c9a00001
[ "$(rc nocomma)" = 0 ] && empty nocomma.out || fail "targetscan operand without comma selected something"
run comma targetscan -b 10000000c9a00001,
grep -qx 't 10000000c9a00001,500a098000001001' "$tmp/comma.out" || fail "operand with comma selected nothing"
head -n 1 "$tmp/comma.out" | grep -qx 'a 10000000c9a00001,' || fail "operand not passed on first with an empty arg2"

# No space, one or several between the letter and the value: the same port.
# A line starting with a space, an empty line and an unknown letter are dropped.
printf 'a10000000c9a00002,h\na 10000000c9a00002,h\na    10000000c9a00002,h\n a 10000000c9a00001,h\n\nq 10000000c9a00001,h\n' > "$tmp/spacing.in"
run spacing targetscan -i -b < "$tmp/spacing.in"
[ "$(grep -c '^a ' "$tmp/spacing.out")" = 3 ] || fail "stdin a lines not all kept"
[ "$(grep -cx 't 10000000c9a00002,500a098000006001' "$tmp/spacing.out")" = 3 ] || fail "spacing changed the selected port"
grep -q '^t 10000000c9a00001,' "$tmp/spacing.out" && fail "a line starting with a space was used"
grep -q '^q ' "$tmp/spacing.out" && fail "unknown letter passed on"

# A CR LF line reads as an LF line, later commas stay in arg2, and a WWN
# in another spelling is asked and passed on in the canonical form.
printf 'a 0x10000000C9A00002,host\r\nl 500a098000001001,600a,more, text\r\n' > "$tmp/cr.in"
run cr targetscan -i -b < "$tmp/cr.in"
head -n 2 "$tmp/cr.out" | cmp -s - <(printf 'a 10000000c9a00002,host\nl 500a098000001001,600a,more, text\n') ||
  fail "CR LF or later commas not read as LF lines"
grep -qx 't 10000000c9a00002,500a098000006001' "$tmp/cr.out" || fail "0x WWN of a CR LF line not asked"
grep -qx 't 10000000c9a00002,500a098000006001' "$tmp/cr.out" || fail "line with CR selected nothing"

# Input without the letters a tool reads: nothing discovered, lines repeated.
printf 't 10000000c9a00001,500a098000001001\nx 10000000c9a00001,/dev/sda\n' > "$tmp/nolines.in"
for t in targetscan bindscan switchscan; do
  run "none-$t" "$t" -i -b < "$tmp/nolines.in"
  same "$tmp/none-$t.out" "$tmp/nolines.in" "$t without its lines"
done
run none-unitscan unitscan -i -b < "$tmp/s1.out"
same "$tmp/none-unitscan.out" "$tmp/s1.out" "unitscan without t lines"

# adapterscan ignores operands; with -i it passes stdin lines on first.
run ignore adapterscan -b 10000000c9a00001,x
same "$tmp/ignore.out" "$tmp/s1.out" "adapterscan operands not ignored"
run passon adapterscan -i -b < "$tmp/nolines.in"
cat "$tmp/nolines.in" "$tmp/s1.out" | cmp -s - "$tmp/passon.out" || fail "adapterscan -i -b did not pass stdin on first"

# --- Help, usage errors and exit statuses ----------------------------------
for t in $tools; do
  sed "s/@NAME@/$t/" "$fx/usage.txt" > "$tmp/usage.expected"
  for opt in -h -q "-t" "-i -h"; do
    # shellcheck disable=SC2086
    run usage "$t" $opt < /dev/null
    [ "$(rc usage)" = 1 ] || fail "$t $opt: exit status $(rc usage)"
    same "$tmp/usage.err" "$tmp/usage.expected" "$t $opt help text"
    empty usage.out || fail "$t $opt wrote to stdout"
  done
done
# -t takes a level from 0 to 3; anything else is a usage error, named
# before the help.
for t in $tools pathview; do
  for level in 7x abc 4 -1; do
    run trace "$t" -s -t "$level" < /dev/null
    [ "$(rc trace)" = 1 ] || fail "$t -t $level: exit status $(rc trace)"
    [ "$(head -n 1 "$tmp/trace.err")" = "$t: bad trace level (0, 1, 2 or 3): $level" ] || fail "$t -t $level: message"
  done
done
run trace adapterscan -s -t 3
[ "$(rc trace)" = 0 ] || fail "-t 3: exit status $(rc trace)"

# --- What was asked and not found, and unreadable input ---------------------
# One stderr line per adapter port or target asked about and not there; the
# status stays 0. A read error on stdin: said, status 4.
echo '{"adapters": []}' > "$tmp/none.json"
while IFS='|' read -r status message tool args; do
  # shellcheck disable=SC2086
  run asked $tool $args < /dev/null
  [ "$(rc asked)" = "$status" ] || fail "$tool $args: exit status $(rc asked)"
  [ "$(cat "$tmp/asked.err")" = "$message" ] || fail "$tool $args: stderr \"$(cat "$tmp/asked.err")\""
done <<'EOF'
0|targetscan: adapter port 1111111111111111 is not on this host|targetscan|-s 1111111111111111,
0|bindscan: adapter port 1111111111111111 is not on this host|bindscan|-s 1111111111111111,
0|switchscan: adapter port 1111111111111111 is not on this host|switchscan|-s 1111111111111111,100000051e0a0001
0|unitscan: adapter port 1111111111111111 is not on this host|unitscan|-s 1111111111111111,500a098000001001
0|unitscan: adapter port 10000000c9a00001 does not see target port 5555555555555555|unitscan|-s 10000000c9a00001,5555555555555555
0||targetscan|-s 10000000c9a00001,
EOF
FCSIM_SAN="$tmp/none.json" run asked adapterscan -s
[ "$(rc asked)" = 0 ] && [ "$(cat "$tmp/asked.err")" = "adapterscan: this host has no FC adapter" ] ||
  fail "adapterscan without adapters: status or message"
for t in $tools pathview; do
  set +e
  "$BIN_DIR/$t" -i -s < "$tmp" > /dev/null 2> "$tmp/readerr.err"; s=$?
  set -e
  [ "$s" = 4 ] || fail "$t -i < DIR: exit status $s"
  [ "$(cat "$tmp/readerr.err")" = "$t: cannot read the standard input: Is a directory" ] || fail "$t -i < DIR: message"
done

# A user other than root: help still works; anything else is refused.
asuser() { setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"; }
for t in $tools; do
  set +e
  asuser "$BIN_DIR/$t" -h > "$tmp/nr.out" 2> "$tmp/nr.err" < /dev/null; s=$?
  set -e
  [ "$s" = 1 ] && empty nr.out || fail "$t -h as nobody: status $s"
  sed "s/@NAME@/$t/" "$fx/usage.txt" | cmp -s - "$tmp/nr.err" || fail "$t -h as nobody: help text"
  set +e
  asuser "$BIN_DIR/$t" -i -b > "$tmp/nr.out" 2> "$tmp/nr.err" < "$tmp/s1.out"; s=$?
  set -e
  [ "$s" = 2 ] && empty nr.out || fail "$t as nobody: status $s or stdout"
  [ "$(cat "$tmp/nr.err")" = "You must be root to run this tool." ] || fail "$t as nobody: message"
done

# --- A library that does not load --------------------------------------------
# Exit status 3; with -b the lines read still reach stdout, nothing added.
printf '{"adapters": [' > "$tmp/bad.json"
for t in $tools; do
  FCSIM_SAN="$tmp/bad.json" run "bad-$t" "$t" -i -b < "$tmp/s1.out"
  [ "$(rc "bad-$t")" = 3 ] || fail "$t without library: exit status $(rc "bad-$t")"
  same "$tmp/bad-$t.out" "$tmp/s1.out" "$t without library: lines passed on"
  grep -qx 'Unable to load FC-HBA API library, error=1' "$tmp/bad-$t.err" || fail "$t without library: message"
done
FCSIM_SAN="$tmp/bad.json" run bad-plain unitscan 10000000c9a00001,500a098000002001
[ "$(rc bad-plain)" = 3 ] && empty bad-plain.out || fail "unitscan without library and -b: status or stdout"

# --- WWN fields ------------------------------------------------------------------
# A field a tool asks about that is not 16 hex digits: one message naming
# the program and the line, not asked, still passed on; the run goes on
# with the rest and the status stays 0. Other letters are never checked.
run wwn-ops targetscan -b zzzz, 10000000c9a0001, 10000000c9a00002 10000000C9A00002,
[ "$(rc wwn-ops)" = 0 ] || fail "targetscan with bad operands: exit status $(rc wwn-ops)"
[ "$(grep -c ', skipped$' "$tmp/wwn-ops.err")" = 3 ] || fail "targetscan operands: one message each"
grep -qx 'targetscan: "a zzzz," is not a port WWN, skipped' "$tmp/wwn-ops.err" || fail "message for zzzz,"
grep -qx 'targetscan: "a 10000000c9a0001," is not a port WWN, skipped' "$tmp/wwn-ops.err" || fail "message for 15 digits"
grep -qx 'targetscan: "10000000c9a00002" has no comma, skipped' "$tmp/wwn-ops.err" || fail "message for no comma"
head -n 3 "$tmp/wwn-ops.out" | cmp -s - <(printf 'a zzzz,
a 10000000c9a0001,
a 10000000c9a00002,
') ||
  fail "bad operands not passed on, or a WWN not in the canonical form"
grep -qx 't 10000000c9a00002,500a098000006001' "$tmp/wwn-ops.out" || fail "the good operand (upper case) was not asked"
[ "$(grep -c '^t ' "$tmp/wwn-ops.out")" = 1 ] || fail "a bad operand was asked"
run wwn-unit unitscan -s 10000000c9a00001,zz
[ "$(rc wwn-unit)" = 0 ] && empty wwn-unit.out || fail "unitscan with a bad target: status or stdout"
[ "$(cat "$tmp/wwn-unit.err")" = 'unitscan: "t 10000000c9a00001,zz" is not a port WWN, skipped' ] ||
  fail "unitscan message for a bad target"
printf 'i 0x0000000c9a00001,100000051e0a0001
i 10000000c9a00001,100000051e0a00zz
l zz,x
P zz,y
' > "$tmp/wwn.in"
run wwn-switch switchscan -s -i -b < "$tmp/wwn.in"
same "$tmp/wwn-switch.out" "$tmp/wwn.in" "switchscan: bad lines passed on"
[ "$(cat "$tmp/wwn-switch.err")" = 'switchscan: "i 0x0000000c9a00001,100000051e0a0001" is not a port WWN, skipped
switchscan: "i 10000000c9a00001,100000051e0a00zz" is not an interconnect element WWN, skipped' ] ||
  fail "switchscan messages"
printf 'a 10000000c9a0000g,h
a 10000000c9a00002,h
' > "$tmp/wwn-b.in"
run wwn-bind bindscan -s -i -b < "$tmp/wwn-b.in"
[ "$(cat "$tmp/wwn-bind.err")" = 'bindscan: "a 10000000c9a0000g,h" is not a port WWN, skipped' ] || fail "bindscan message"
grep -q '^x 10000000c9a00002,' "$tmp/wwn-bind.out" || fail "bindscan did not go on with the good line"
"$BIN_DIR/pathview" -i -s < "$tmp/wwn.in" 2> "$tmp/wwn-pv.err"
empty wwn-pv.err || fail "pathview checked WWNs"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all scanner checks passed"
