#!/usr/bin/env bash
# The examples: every request document is well-formed XML and, sent to the
# agent on fcsim's built-in SAN, is answered with the elements of its
# queries; the SAN file loads; the hba.conf line names the installed vendor
# library.
#   test_examples.sh SRC_DIR BIN_DIR TMP_DIR
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
ex=$src/examples
work=$(mktemp -d "$tmp/examples.XXXXXX")
trap 'agent_stop; rm -rf "$work"' EXIT

for f in "$ex"/*.xml; do
    check "${f##*/} is well-formed" xmllint --noout "$f"
done

# Request document, then the response elements it must bring back.
expect() {
    case $1 in
    hba-query.xml) echo ADAPTER.ASSET ;;
    hba-asset-query.xml) echo FCPTARGET.ASSET IE.ASSET ADAPTER.CONNECTIVITY ;;
    ie-topology-query.xml) echo IE.TOPOLOGY IE.PORT ;;
    lun-query.xml) echo FCPTARGET.LUNINFO LUN.ASSET ;;
    inquiry-query.xml) echo INQUIRY.RESPONSE INQUIRY.PAGE ;;
    target-mapping-query.xml) echo TARGET.MAPPING.RESPONSE FCPSCSIENTRY ;;
    all-queries.xml) echo ADAPTER.ASSET FCPTARGET.ASSET IE.TOPOLOGY LUN.ASSET INQUIRY.PAGE FCPSCSIENTRY ;;
    esac
}
for f in hba-query hba-asset-query ie-topology-query lun-query inquiry-query target-mapping-query all-queries; do
    check "examples/$f.xml exists" test -f "$ex/$f.xml"
done

port=$(free_port)
if agent_start "$bin" "$bin" "$port"; then
    for f in "$ex"/*.xml; do
        name=${f##*/}
        curl -s -i --data-binary @"$f" "http://127.0.0.1:$port/" > "$work/$name.http"
        check "$name: 200 OK" bash -c "head -1 '$work/$name.http' | grep -q '^HTTP/1.0 200 OK'"
        sed '1,/^\r$/d' "$work/$name.http" > "$work/$name.body"
        check "$name: the response is well-formed" xmllint --noout "$work/$name.body"
        check "$name: the response is not empty" \
            bash -c "[ \$(grep -c '^ *<' '$work/$name.body') -gt 3 ]"
        for el in $(expect "$name"); do
            n=$(xmllint --xpath "count(//$el)" "$work/$name.body" 2>/dev/null)
            check "$name: answered with $el" test "${n:-0}" -gt 0
        done
    done
    agent_stop
    check "agent ends with status 0" test "$agent_status" -eq 0
else
    check "the agent starts under fcsim" false
fi

# The SAN file loads: its two adapter ports are listed.
if [ "$(id -u)" -eq 0 ]; then
    "$bin/fcsim" -f "$ex/san.json" -- "$bin/adapterscan" -s -b > "$work/san.lines" 2> "$work/san.err"
    check "san.json: adapterscan exits 0" test $? -eq 0
    check "san.json: loads without a message" test ! -s "$work/san.err"
    check "san.json: two adapter ports" test "$(grep -c '^a ' "$work/san.lines")" -eq 2
else
    skip "adapterscan needs root"
fi

# One active line, "name<white space>path", naming the vendor library.
lines=$(grep -v '^[[:space:]]*\(#\|$\)' "$ex/hba.conf")
check "hba.conf: one line" test "$(printf '%s\n' "$lines" | wc -l)" -eq 1
check "hba.conf: the installed vendor library" \
    bash -c "printf '%s\n' '$lines' | grep -qE '^org\\.quill\\.fcsim[[:space:]]+/usr/lib/quill/libfcsim_vendor\\.so\$'"
finish
