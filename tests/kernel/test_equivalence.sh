#!/usr/bin/env bash
# The two ways to a simulated SAN give the same answers: the simulator's
# drop-in library, and the system's FC-HBA wrapper with our Linux FC library
# on the simulated kernel (fcsim --kernel). On the default SAN and a
# generated one, the whole pipe of query tools into pathview (every line
# and every view; each tool's report) and every example request to the
# agent (and GET) must match, except the fields docs/kernel-fields.md lists
# as ones the kernel cannot show (masked in the responses and reports).
#   test_equivalence.sh BUILD_DIR SOURCE_DIR TMP_DIR
set -u
build=$1 src=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
bin=$build/bin
work=$(mktemp -d "$tmp/equivalence.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the simulated kernel needs root and unshare -m"
    exit 77
fi
if ! ls "$build"/lib/lib*linuxfc*.so > /dev/null 2>&1; then
    echo "FAIL: the Linux FC library is not built"
    exit 1
fi

# From the table: "ELEMENT ATTRIBUTE" pairs for the agent's responses, and
# "TOOL<tab>LABEL" pairs for the tools' reports (element "report"). A field
# "*" (LUNs the kernel did not attach) has nothing to mask here, as these
# SANs attach every LUN: those lines and elements must be equal.
fields=$src/docs/kernel-fields.md
rows() { awk -F'|' '/^\|/ {
        q = $2; e = $3; f = $4
        gsub(/^ +| +$/, "", q); gsub(/[ `]/, "", e); gsub(/^[ `]+|[ `]+$/, "", f)
        if (f == "" || f == "*" || f == "field" || f ~ /^-+$/) next
        print q "\t" e "\t" f
    }' "$fields"; }
masks=$(rows | awk -F'\t' '$2 != "report" { f = $3; gsub(/ /, "", f); print $2, f }')
labels=$(rows | awk -F'\t' '$2 == "report" { print $1 "\t" $3 }')
check "kernel-fields.md lists fields" test -n "$masks"
check "kernel-fields.md lists report labels" test -n "$labels"

# A report line "Label:   value" of a listed label reads "Label: *".
mask_report() { # TOOL
    awk -v tool="$1" -v labels="$labels" '
        BEGIN { n = split(labels, m, "\n"); for (i = 1; i <= n; i++) { split(m[i], p, "\t"); if (p[1] == tool) want[p[2]] = 1 } }
        { label = $0; sub(/:.*/, "", label); if ($0 ~ /:/ && label in want) $0 = label ": *"; print }'
}

# The agent's responses have one attribute per line inside a start tag:
# an attribute of a listed element, or of anything inside one, reads "*".
mask() {
    awk -v masks="$masks" '
        BEGIN { n = split(masks, m, "\n"); for (i = 1; i <= n; i++) { split(m[i], p, " "); want[p[1], p[2]] = 1 } }
        {
            line = $0
            if (match(line, /^ *<[A-Za-z]/)) {
                name = substr(line, RSTART + RLENGTH - 1); sub(/[ >\/\r].*/, "", name)
                stack[++depth] = name
                if (line ~ /\/>|<\/[A-Za-z]/) depth--
            } else if (line ~ /^ *<\//) {
                depth--
            } else if (match(line, /^ *[A-Za-z.]+="/)) {
                attr = line; sub(/^ */, "", attr); sub(/=.*/, "", attr)
                for (d = 1; d <= depth; d++)
                    if ((stack[d], attr) in want) { sub(/=".*"/, "=\"*\"", line); break }
            }
            print line
        }'
}

pipe="'$bin/adapterscan' -s -b | '$bin/targetscan' -s -i -b | '$bin/unitscan' -s -i -b |
      '$bin/bindscan' -s -i -b | '$bin/switchscan' -s -i -b | tee lines | '$bin/pathview' -i"

reports="'$bin/adapterscan' -b 2> adapterscan.rep | '$bin/targetscan' -i -b 2> targetscan.rep |
         '$bin/unitscan' -i -b 2> unitscan.rep | '$bin/bindscan' -i -b 2> bindscan.rep |
         '$bin/switchscan' -i -b 2> switchscan.rep"

# Runs the pipe and the agent's queries through one face into a folder.
#   face NAME SAN FCSIM-ARGS...
face() {
    local name=$1 san=$2; shift 2
    local out=$work/$name
    mkdir -p "$out"
    (cd "$out" && "$bin/fcsim" "$@" -f "$san" -- sh -c "$pipe" > views 2> pipe.err)
    check "$name: the pipe runs" test $? -eq 0
    (cd "$out" && "$bin/fcsim" "$@" -f "$san" -- sh -c "$reports" > /dev/null)
    check "$name: the pipe with reports runs" test $? -eq 0
    local port; port=$(free_port)
    "$bin/fcsim" "$@" -f "$san" -- "$bin/quilld" -d -p "$port" -t 0 < /dev/null > /dev/null 2> "$out/agent.err" &
    local pid=$!
    pids+=("$pid")
    local up=0
    for _ in $(seq 100); do
        if curl -s -o /dev/null "http://127.0.0.1:$port/"; then up=1; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    check "$name: the agent answers" test $up -eq 1 || return
    curl -s -i "http://127.0.0.1:$port/" > "$out/get.http"
    for f in "$src"/examples/*.xml; do
        curl -s -i --data-binary @"$f" "http://127.0.0.1:$port/" > "$out/${f##*/}.http"
        check "$name: ${f##*/} answered 200 OK" bash -c "head -1 '$out/${f##*/}.http' | grep -q '^HTTP/1.0 200 OK'"
    done
    kill -TERM "$pid"
    wait "$pid"
    check "$name: the agent ends with status 0" test $? -eq 0
}

compare() { # SAN label
    local a=$work/$1-dropin b=$work/$1-kernel
    check "$1: the same lines" cmp "$a/lines" "$b/lines"
    check "$1: the same views" cmp "$a/views" "$b/views"
    check "$1: lines reached pathview" test -s "$a/lines"
    for t in adapterscan targetscan unitscan bindscan switchscan; do
        mask_report "$t" < "$a/$t.rep" > "$a/$t.rep.masked"
        mask_report "$t" < "$b/$t.rep" > "$b/$t.rep.masked"
        check "$1: the same $t report" diff -u "$a/$t.rep.masked" "$b/$t.rep.masked"
    done
    for f in "$a"/*.http; do
        local n=${f##*/}
        mask < "$f" > "$f.masked"
        mask < "$b/$n" > "$b/$n.masked"
        check "$1: $n gives the same response" diff -u "$f.masked" "$b/$n.masked"
    done
}

"$bin/fcsim" --default > "$work/default.json"
"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=3,switches=2 > "$work/generated.json"
for s in default generated; do
    face "$s-dropin" "$work/$s.json"
    face "$s-kernel" "$work/$s.json" --kernel
    compare "$s"
done
finish
