#!/usr/bin/env bash
# pathview as a pipe stage: its views byte for byte on a crafted line set,
# the options that route them, and robustness against arbitrary input.
# Env: BIN_DIR (programs), SRC_DIR (source tree), QUILL_TEST_TMP.
set -euo pipefail

pv="$BIN_DIR/pathview"
fx="$SRC_DIR/tests/tools/fixtures/pathview"
tmp="${QUILL_TEST_TMP:-/tmp}/e2e_pathview.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# run NAME ARGS... < input: stdout to $tmp/NAME.out, stderr to $tmp/NAME.err,
# exit status to $tmp/NAME.rc
run() {
  local name=$1; shift
  set +e
  "$pv" "$@" > "$tmp/$name.out" 2> "$tmp/$name.err"
  echo $? > "$tmp/$name.rc"
  set -e
}
status() { cat "$tmp/$1.rc"; }

# -i: the views go to stderr, exactly as expected; nothing on stdout.
run views -i < "$fx/san.in"
[ "$(status views)" = 0 ] || fail "-i exit status $(status views)"
cmp "$tmp/views.err" "$fx/san.out" || { diff "$fx/san.out" "$tmp/views.err" >&2 || true; fail "-i views differ"; }
[ ! -s "$tmp/views.out" ] || fail "-i wrote to stdout"

# -x has no form of its own: the same text.
run xml -i -x < "$fx/san.in"
cmp "$tmp/xml.err" "$fx/san.out" || fail "-x views differ"

# -i -b: every line passes through unchanged and in input order.
run pass -i -b < "$fx/san.in"
cmp "$tmp/pass.out" "$fx/san.in" || fail "-b did not pass the lines through unchanged"
cmp "$tmp/pass.err" "$fx/san.out" || fail "-b views differ"

# -s: no view; with -b the lines are still written.
run silent -i -s < "$fx/san.in"
[ "$(status silent)" = 0 ] && [ ! -s "$tmp/silent.out" ] && [ ! -s "$tmp/silent.err" ] || fail "-s printed something"
run silentpass -i -s -b < "$fx/san.in"
cmp "$tmp/silentpass.out" "$fx/san.in" || fail "-s -b did not pass the lines through"
[ ! -s "$tmp/silentpass.err" ] || fail "-s -b printed a view"

# Without -i and without operands there is no input: a hint on stderr,
# status 0.
run noinput < "$fx/san.in"
[ "$(status noinput)" = 0 ] && [ ! -s "$tmp/noinput.out" ] &&
  [ "$(cat "$tmp/noinput.err")" = "pathview: no lines were read; -i reads them from the standard input" ] ||
  fail "without -i: status, stdout or hint"

# -o: hosts by name, then every level by WWN or LUID, then label (numbers
# as numbers); the default order stays as it was.
run ordered -i -o < "$fx/san.in"
cmp "$tmp/ordered.err" "$fx/san_ordered.out" || { diff "$fx/san_ordered.out" "$tmp/ordered.err" >&2 || true; fail "-o views differ"; }
printf 'a 10000000c9a00002,host10\na 10000000c9a00001,host2\na 10000000c9a00003,host2\n' > "$tmp/hosts.in"
run hosts -i -o < "$tmp/hosts.in"
[ "$(grep -o '^host[0-9]*\|HBA \[[0-9a-f]*\]' "$tmp/hosts.err" | tr '\n' ' ')" = "host2 HBA [10000000c9a00001] HBA [10000000c9a00003] host10 HBA [10000000c9a00002] " ] ||
  fail "-o host and port order"

# -r and -g together: a usage error naming both.
run both -r -g -i < "$fx/san.in"
[ "$(status both)" = 1 ] && [ "$(head -n 1 "$tmp/both.err")" = "pathview: -r and -g cannot be given together" ] ||
  fail "-r -g: status or message"

# An operand is a line file: the same views, on stdout.
run operand "$fx/san.in" < /dev/null
cmp "$tmp/operand.out" "$fx/san.out" || fail "the views of a line file given as operand differ"

# Empty input: no host, no switch, nothing printed.
run empty -i < /dev/null
[ "$(status empty)" = 0 ] && [ ! -s "$tmp/empty.err" ] || fail "empty input printed something"

# Usage errors: help text on stderr, status 1.
for opt in -h -q -t; do
  run usage "$opt" < /dev/null
  [ "$(status usage)" = 1 ] || fail "$opt: exit status $(status usage)"
  head -n 1 "$tmp/usage.err" | grep -q '^Usage:  pathview ' || fail "$opt: no usage text"
done

# Arbitrary bytes are never fatal: the program's own binary, and lines of
# every letter carrying random bytes, commas and overlong values.
run binary -i < "$pv"
[ "$(status binary)" = 0 ] || fail "binary input: exit status $(status binary)"
awk 'BEGIN {
  srand(7); letters = "atibAsSflLpcnFPx"
  for (i = 0; i < 20000; i++) {
    line = substr(letters, int(rand() * 16) + 1, 1)
    n = rand() < 0.1 ? int(rand() * 700) : int(rand() * 40)
    for (j = 0; j < n; j++) {
      r = rand()
      if (r < 0.1) line = line ","
      else if (r < 0.2) line = line sprintf("%c", int(rand() * 255) + 1)
      else line = line substr("0123456789abcdef", int(rand() * 16) + 1, 1)
    }
    print line
  }
}' > "$tmp/random.in"
run random -i -b < "$tmp/random.in"
[ "$(status random)" = 0 ] || fail "random lines: exit status $(status random)"

echo "e2e_pathview: ok"
