#!/usr/bin/env bash
# The manual pages: every program has one, each passes the formatters'
# checks, holds the sections an administrator looks for, and documents
# every option the program's own help text lists.
#   test_man.sh SRC_DIR BIN_DIR
set -u
src=$1 bin=$2
. "$src/tests/packaging/lib.sh"

pages="quilld.8 adapterscan.8 targetscan.8 switchscan.8 unitscan.8 bindscan.8 pathview.1 sanscan.1 fcsim.1"
for p in $pages; do
    f=$src/man/$p
    check "$p exists" test -f "$f" || continue
    if have mandoc; then
        check "$p: mandoc -T lint is clean" bash -c "out=\$(mandoc -T lint '$f' 2>&1) && [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
    fi
    if have man; then
        check "$p: man --warnings is clean" bash -c \
            "out=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$f' 2>&1 >/dev/null) && [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
    fi
    for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
        check "$p has the section $s" grep -qx "\\.SH \"\\{0,1\\}$s\"\\{0,1\\}" "$f"
    done
    # The header names the page itself.
    name=${p%.*} section=${p##*.}
    check "$p: .TH names $name($section)" grep -q "^\\.TH ${name^^} $section " "$f"
done
have mandoc || skip "mandoc is not installed"
have man || skip "man is not installed"

# Every option letter of a tool's help text ("-i:", "-t #:") is an
# option item of its page (".B \-i" or ".BI \-t ...").
for t in adapterscan targetscan switchscan unitscan bindscan pathview sanscan; do
    [ -x "$bin/$t" ] || { skip "$t not built"; continue; }
    letters=$("$bin/$t" -h 2>&1 | sed -n 's/^-\([a-z]\)[ :].*/\1/p')
    check "$t -h lists options" test -n "$letters"
    page=$(ls "$src/man/$t".[18])
    for l in $letters; do
        check "$t: -$l documented" grep -q "^\\.BI\\{0,1\\} \\\\-$l\\b" "$page"
    done
done
if [ -x "$bin/fcsim" ]; then
    for o in $("$bin/fcsim" --help | grep -o '^  -[-a-z]*'); do
        check "fcsim: $o documented" grep -q "^\\.BI\\{0,1\\} ${o//-/\\\\-}\\b" "$src/man/fcsim.1"
    done
fi
finish
