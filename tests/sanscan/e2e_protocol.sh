#!/usr/bin/env bash
# The protocol schemas: every example request validates against the request
# schema; the agent's 200 answers to each of them, to a GET and to a GET of
# /html validate against the response schema, on the built-in SAN and on a
# generated one.
#   e2e_protocol.sh SRC_DIR BIN_DIR TMP_DIR
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
have xmllint || { echo "SKIP: xmllint missing"; exit 77; }
req=$src/docs/quill-request.rng resp=$src/docs/quill-response.rng
work=$(mktemp -d "$tmp/protocol.XXXXXX")
trap 'agent_stop; rm -rf "$work"' EXIT

for f in "$src"/examples/*.xml; do
    check "${f##*/} validates as a request" xmllint --noout --relaxng "$req" "$f" 2>/dev/null
done
# Documents the schemas must refuse: they are strict enough to catch faults.
printf '<QUILL.REQUEST><HBA.ASSET.QUERY><HBA.SPECIFIER/></HBA.ASSET.QUERY></QUILL.REQUEST>\n' > "$work/bad.xml"
check "a specifier without PortWWN is refused" bash -c "! xmllint --noout --relaxng '$req' '$work/bad.xml' 2>/dev/null"
printf '<QUILL.RESPONSE><LUN.ASSET FcpLunId="0"/></QUILL.RESPONSE>\n' > "$work/bad.xml"
check "a stray LUN.ASSET is refused" bash -c "! xmllint --noout --relaxng '$resp' '$work/bad.xml' 2>/dev/null"

# body FILE.http: the document after the head of an HTTP answer
body() { sed '1,/^\r$/d' "$1"; }
ask() { # NAME URL [curl args]: the answer in $work/NAME.http, checked
    local name=$1 url=$2; shift 2
    curl -s -i --http1.0 "$@" "$url" > "$work/$name.http"
    check "$name: 200 OK" bash -c "head -1 '$work/$name.http' | grep -q '^HTTP/1.0 200 OK'"
    body "$work/$name.http" > "$work/$name.xml"
    check "$name: validates as a response" xmllint --noout --relaxng "$resp" "$work/$name.xml" 2>/dev/null
}

"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=4,switches=2 > "$work/gen.json"
for san in default gen; do
    port=$(free_port)
    if [ $san = default ]; then agent_start "$bin" "$bin" "$port"; else agent_start "$bin" "$bin" "$port" "$work/gen.json"; fi ||
        { check "$san: the agent starts under fcsim" false; continue; }
    url=http://127.0.0.1:$port
    ask "$san-get" "$url/"
    ask "$san-html" "$url/html"
    for f in "$src"/examples/*.xml; do
        ask "$san-${f##*/}" "$url/" -H 'Content-Type: text/xml' --data-binary @"$f"
    done
    agent_stop
done
finish
