#!/usr/bin/env bash
# pathview -r and -g: the audit of crafted line sets (one path, two paths
# through one adapter port, two fabrics but one array port, one fabric, a
# fully redundant LUN, direct attachment, a LUN without LUID, two hosts
# sharing a target), exactly; where they are written; the DOT document of
# the built-in SAN, of a generated one and of names that need escaping,
# each accepted by dot; the help text.
#   e2e_pv_views.sh SRC_DIR BIN_DIR TMP_DIR
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
fx=$src/tests/sanscan/fixtures
work=$(mktemp -d "$tmp/pvviews.XXXXXX")
trap 'rm -rf "$work"' EXIT
pv=$bin/pathview

"$pv" -r -i < "$fx/audit.lines" > "$work/audit.out" 2> "$work/audit.err"
check "audit: exit status 6 with flagged LUNs" test $? -eq 6
check "audit: the exact table" cmp -s "$fx/audit.expected" "$work/audit.out"
check "audit: nothing on stderr" test ! -s "$work/audit.err"
"$pv" -ri < "$fx/audit.lines" > "$work/audit2.out" 2>/dev/null
check "audit: -ri is -r -i" cmp -s "$fx/audit.expected" "$work/audit2.out"
"$pv" -r -b -i < "$fx/audit.lines" > "$work/audit.b" 2> "$work/audit.b.err"
check "audit with -b: the table on stderr" cmp -s "$fx/audit.expected" "$work/audit.b.err"
check "audit with -b: the lines on stdout" cmp -s "$fx/audit.lines" "$work/audit.b"
"$pv" -r -i < /dev/null > "$work/empty.out"
check "audit of nothing: heading and summary" bash -c "tail -1 '$work/empty.out' | grep -qx '0 of 0 LUNs on 0 hosts have a single point of failure'"
"$pv" -r -s -i < "$fx/audit.lines" > "$work/silent.out"
check "audit with -s: nothing" test ! -s "$work/silent.out"

# Help: the shared text, then pathview's own options.
"$pv" -h 2> "$work/help" ; rc=$?
check "pathview -h: status 1" test $rc -eq 1
check "pathview -h shows -r and -g" bash -c "grep -q '^-r:' '$work/help' && grep -q '^-g:' '$work/help'"
"$pv" -t 3 -r -i < "$fx/audit.lines" > "$work/t.out" 2>/dev/null
check "-t's value is not taken for options" cmp -s "$fx/audit.expected" "$work/t.out"

have dot || { skip "dot (graphviz) missing"; finish; }
export LD_LIBRARY_PATH="$bin/../lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM
lines_of() { # SAN file or "": the local pipe's lines (needs root)
    local f=${1:+-f $1}
    "$bin/fcsim" $f -- "$bin/adapterscan" -b < /dev/null 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/targetscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/unitscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/bindscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/switchscan" -i -b 2>/dev/null
}
if [ "$(id -u)" -eq 0 ]; then
    "$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=2,switches=3 > "$work/gen.json"
    lines_of "" > "$work/default.lines"
    lines_of "$work/gen.json" > "$work/gen.lines"
    for san in default gen; do
        for g in -g "-g -g"; do
            "$pv" $g -i < "$work/$san.lines" > "$work/$san.dot"
            check "$san $g: dot -Tsvg accepts it" bash -c "dot -Tsvg '$work/$san.dot' > '$work/$san.svg' 2> '$work/$san.dot.err' && [ ! -s '$work/$san.dot.err' ]"
        done
        check "$san: every switch drawn" test "$(grep -c '^s ' "$work/$san.lines")" -le "$(grep -c '"sw:[0-9a-f]*" \[' "$work/$san.dot")"
        check "$san: LUNs drawn with -g -g" grep -q '"lun:' "$work/$san.dot"
    done
    check "default: an inter-switch link" grep -q 'label="ISL"' "$work/default.dot"
else
    skip "the local pipe needs root: no DOT of the built-in SAN"
fi

# Names that need escaping: quotes, backslashes, markup, a tab.
printf '%s\n' 'a 1000000000000001,host "one" <&>' 'A 1000000000000001,f000000000000001' \
    't 1000000000000001,5000000000000001' 'f 5000000000000001,DISK "x"\y<z>' \
    'i 1000000000000001,1000000000000009' 's 1000000000000009,sw "a" \ <b>&c' \
    'p 1000000000000009,2000000000000009' 'c 2000000000000009,1000000000000001' \
    'l 5000000000000001,6000000000000001' 'L 6000000000000001,(1.00 GB)' > "$work/esc.lines"
"$pv" -g -g -i < "$work/esc.lines" > "$work/esc.dot"
check "escaping: dot accepts it" bash -c "dot -Tsvg '$work/esc.dot' > '$work/esc.svg'"
check "escaping: quotes escaped" grep -qF 'label="host \"one\" <&>"' "$work/esc.dot"
check "escaping: backslash escaped" grep -qF 'sw \"a\" \\ <b>&c' "$work/esc.dot"
check "escaping: the picture shows the markup as text" grep -qF 'sw &quot;a&quot; \ &lt;b&gt;&amp;c' "$work/esc.svg"
finish
