#!/usr/bin/env bash
# sanscan end to end: the lines it writes for one host are those of the
# local pipe on that host's SAN (built-in and generated); three hosts, each
# an agent under its own SAN and host name, sharing one array, with a host
# that refuses connections and one that never answers; pathview of the
# result; the -x copies against the response schema; agents that misbehave.
#   e2e_sanscan.sh SRC_DIR BIN_DIR TMP_DIR BAD_AGENT
set -u
src=$1 bin=$2 tmp=$3 bad=$4
. "$src/tests/packaging/lib.sh"
work=$(mktemp -d "$tmp/sanscan.XXXXXX")
pids=()
cleanup() {
    agent_stop
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || { echo "SKIP: the query tools of the local pipe need root"; exit 77; }
export LD_LIBRARY_PATH="$bin/../lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM

# pipe SAN: the lines of the local pipe on that SAN ("" = built-in)
pipe() {
    local f=${1:+-f $1}
    "$bin/fcsim" $f -- "$bin/adapterscan" -b < /dev/null 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/targetscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/unitscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/bindscan" -i -b 2>/dev/null |
        "$bin/fcsim" $f -- "$bin/switchscan" -i -b 2>/dev/null
}
# Starts a process in the background and remembers it for the clean-up.
spawn() { "$@" & pids+=($!); }
wait_port() { # PORT: until something answers a GET there
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.1; done
    return 1
}

# --- One host: the same lines as the local pipe ----------------------------
"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=3,switches=2 > "$work/gen.json"
for san in default gen; do
    file=; [ $san = gen ] && file=$work/gen.json
    port=$(free_port)
    agent_start "$bin" "$bin" "$port" $file || { check "$san: agent starts" false; continue; }
    pipe "$file" > "$work/$san.local"
    mkdir -p "$work/$san.x"
    "$bin/sanscan" -x "$work/$san.x" "127.0.0.1:$port" > "$work/$san.remote" 2> "$work/$san.err"
    check "$san: sanscan exits 0" test $? -eq 0
    check "$san: nothing on stderr" test ! -s "$work/$san.err"
    check "$san: the local pipe's lines, byte for byte" cmp -s "$work/$san.local" "$work/$san.remote"
    check "$san: the lines are not trivial" test "$(wc -l < "$work/$san.local")" -gt 20
    # -p, and the name instead of the address
    "$bin/sanscan" -p "$port" localhost > "$work/$san.byname" 2>/dev/null
    check "$san: a name and -p give the same lines" cmp -s "$work/$san.local" "$work/$san.byname"
    printf '# hosts\n\n  127.0.0.1:%s  \n' "$port" | "$bin/sanscan" -i > "$work/$san.stdin" 2>/dev/null
    check "$san: hosts from stdin (-i), comments and blank lines skipped" cmp -s "$work/$san.local" "$work/$san.stdin"
    agent_stop
    [ $san = default ] && dport=$port
    # -x: one file per query, each valid against the response schema
    check "$san: six -x files" test "$(ls "$work/$san.x" | wc -l)" -eq 6
    for f in "$work/$san.x"/*; do
        check "$san: ${f##*/} validates" xmllint --noout --relaxng "$src/docs/quill-response.rng" "$f" 2>/dev/null
    done
done
check "-x names are made of the operand" test -f "$work/default.x/127.0.0.1_${dport:-}.1-existence.xml"

# A multipath SAN (paths=2): the local pipe and sanscan give the same lines,
# and the audit of either finds every LUN redundant.
"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=4,switches=2,paths=2 > "$work/mp.json"
port=$(free_port)
if agent_start "$bin" "$bin" "$port" "$work/mp.json"; then
    pipe "$work/mp.json" > "$work/mp.local"
    "$bin/sanscan" "127.0.0.1:$port" > "$work/mp.remote" 2> /dev/null
    check "paths=2: sanscan gives the local pipe's lines" cmp -s "$work/mp.local" "$work/mp.remote"
    for side in local remote; do
        "$bin/pathview" -r -i < "$work/mp.$side" > "$work/mp.$side.audit" 2>&1
        check "paths=2 ($side): 24 LUNs, none flagged" grep -qx '0 of 24 LUNs on 1 hosts have a single point of failure' "$work/mp.$side.audit"
        check "paths=2 ($side): every row redundant, through 2 ports, fabrics and target ports" \
            test "$(grep -cE ' 2 +2 +2 +2  redundant$' "$work/mp.$side.audit")" -eq 24
    done
    agent_stop
else
    check "paths=2: agent starts" false
fi

# A host without adapters answers; sanscan says so and the status stays 0.
echo '{"adapters": []}' > "$work/none.json"
port=$(free_port)
if agent_start "$bin" "$bin" "$port" "$work/none.json"; then
    "$bin/sanscan" "127.0.0.1:$port" > "$work/none.lines" 2> "$work/none.err"
    check "no adapters: status 0" test $? -eq 0
    check "no adapters: said on stderr" test "$(cat "$work/none.err")" = "sanscan: 127.0.0.1:$port: this host has no FC adapter"
    agent_stop
else
    check "no adapters: agent starts" false
fi

# --- Usage -----------------------------------------------------------------
# No host: the help. A bad option or operand: its message naming it, then
# the usage line, status 1, before any host is asked.
"$bin/sanscan" > /dev/null 2> "$work/usage.err" < /dev/null
check "sanscan without hosts: status 1" test $? -eq 1
check "sanscan without hosts: help text" grep -q '^Usage:  sanscan' "$work/usage.err"
usage_line=$(head -n 1 "$work/usage.err")
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    "$bin/sanscan" $args > /dev/null 2> "$work/usage.err" < /dev/null
    check "sanscan $args: usage error, status 1" test $? -eq 1
    check "sanscan $args: \"$message\"" test "$(cat "$work/usage.err")" = "sanscan: $message
$usage_line"
done <<'EOF'
-p 0 h|bad port (a whole number from 1 to 65535): 0
-p 70000 h|bad port (a whole number from 1 to 65535): 70000
-j 0 h|bad job count (a whole number from 1 up): 0
-T 0 h|bad time limit (seconds, a whole number from 1 to 604800): 0
-T abc h|bad time limit (seconds, a whole number from 1 to 604800): abc
-t 9 h|bad trace level (0, 1, 2 or 3): 9
-t abc h|bad trace level (0, 1, 2 or 3): abc
-q h|unknown option: -q
-T|option needs a value: -T
localhost:99999|bad host (HOST, HOST:PORT or [ADDRESS]:PORT, PORT from 1 to 65535): localhost:99999
h [::1|bad host (HOST, HOST:PORT or [ADDRESS]:PORT, PORT from 1 to 65535): [::1
-x /nonexistent/dir h|-x needs a folder sanscan can write into: /nonexistent/dir
EOF
# A read error on stdin (-i): said, status 4.
"$bin/sanscan" -i < "$work" > /dev/null 2> "$work/readerr.err"
check "sanscan -i < DIR: status 4" test $? -eq 4
check "sanscan -i < DIR: message" test "$(cat "$work/readerr.err")" = "sanscan: cannot read the standard input: Is a directory"
# A refused host leaves no -x file.
mkdir "$work/refused.x"
"$bin/sanscan" -x "$work/refused.x" "127.0.0.1:$(free_port)" > /dev/null 2>&1
check "a refused host: status 3, no -x file" test $? -eq 3 -a -z "$(ls "$work/refused.x")"
"$bin/sanscan" -h 2> "$work/help.err"
check "sanscan -h shows every option" bash -c "for o in -p -j -T -x -i -t -h; do grep -q -- \"^\$o\" '$work/help.err' || exit 1; done"

# --- Three hosts sharing an array, and two dead hosts ----------------------
if ! unshare -u true 2>/dev/null; then
    skip "no private UTS namespace (unshare -u): the three-host test needs one"
else
    hosts=()
    for h in 1 2 3; do
        "$bin/fcsim" --generate adapters=1,ports=2,targets=2,luns=3,switches=1,host=$h > "$work/h$h.json"
        # Expected: the local pipe in the same host name; device names
        # qualified with it, as sanscan writes them for several hosts.
        unshare -u bash -c "hostname quillh$h && $(declare -f pipe) && bin='$bin' && pipe '$work/h$h.json'" |
            sed -E "s/^([Px] [^,]*,)/\\1quillh$h:/" > "$work/h$h.expected"
        port=$(free_port)
        spawn unshare -u bash -c 'hostname "$1" && exec "$2/fcsim" -f "$3" -- "$2/quilld" -d -p "$4" -t 0' \
            _ "quillh$h" "$bin" "$work/h$h.json" "$port"
        wait_port "$port" || check "agent quillh$h starts" false
        hosts+=("127.0.0.1:$port")
    done
    refused=127.0.0.1:$(free_port)
    spawn bash -c "exec '$bad' silent > '$work/dead.port'"
    for _ in $(seq 50); do [ -s "$work/dead.port" ] && break; sleep 0.1; done
    silent=127.0.0.1:$(cat "$work/dead.port")

    start=$(date +%s)
    # The dead hosts first, so that the live ones wait for them.
    "$bin/sanscan" -T 3 -j 4 "$refused" "$silent" "${hosts[@]}" > "$work/many.lines" 2> "$work/many.err"
    rc=$? took=$(( $(date +%s) - start ))
    check "three hosts: exit status 3 with dead hosts" test $rc -eq 3
    check "three hosts: within the time limit ($took s)" test "$took" -le 6
    cat "$work/h1.expected" "$work/h2.expected" "$work/h3.expected" > "$work/many.expected"
    check "three hosts: each live host's lines, in operand order" cmp -s "$work/many.expected" "$work/many.lines"
    check "three hosts: two lines on stderr" test "$(wc -l < "$work/many.err")" -eq 2
    check "the refusing host named with its reason" grep -q "^sanscan: $refused: cannot connect: Connection refused\$" "$work/many.err"
    check "the silent host named with its reason" grep -q "^sanscan: $silent: no complete answer to the existence query within the time limit of 3 s\$" "$work/many.err"

    # pathview: three hosts, each with its own devices, the shared LUNs under each
    "$bin/pathview" -i < "$work/many.lines" > "$work/many.view" 2>&1
    check "pathview: three host trees" test "$(grep -c '^Host-Centric Logical Path Topology View' "$work/many.view")" -eq 3
    awk '/^Host-Centric/ { getline; getline; host = $0 } /\/dev\// { sub(/.*--/, ""); print host, $0 }' "$work/many.view" > "$work/many.devices"
    check "pathview: every host shows devices" test "$(cut -d' ' -f1 "$work/many.devices" | sort -u | wc -l)" -eq 3
    check "pathview: each host's devices are its own" bash -c "awk '{ split(\$2, p, \":\"); if (p[1] != \$1) exit 1 }' '$work/many.devices'"
    for h in 1 2 3; do
        n=$(awk -v h="quillh$h" '/^Host-Centric/ { getline; getline; in_h = ($0 == h) } in_h && /Lun / { c++ } END { print c + 0 }' "$work/many.view")
        check "pathview: quillh$h shows the shared array's 12 LUNs" test "$n" -eq 12
    done
    # The audit of the same lines: a LUN per host and LUID.
    "$bin/pathview" -r -i < "$work/many.lines" > "$work/many.audit" 2>&1
    check "audit: 36 LUNs on 3 hosts" grep -q '^36 of 36 LUNs on 3 hosts have a single point of failure$' "$work/many.audit"
fi

# --- Misbehaving agents ----------------------------------------------------
# A huge answer takes the time to read 256 MiB: it gets a longer limit.
while read -r mode reason; do
    limit=2; [ "$mode" = huge ] && limit=60
    spawn bash -c "exec '$bad' $mode > '$work/$mode.port'"
    for _ in $(seq 50); do [ -s "$work/$mode.port" ] && break; sleep 0.1; done
    where=127.0.0.1:$(cat "$work/$mode.port")
    start=$(date +%s)
    "$bin/sanscan" -T $limit "$where" > "$work/$mode.out" 2> "$work/$mode.err"
    rc=$? took=$(( $(date +%s) - start ))
    check "$mode: exit status 3" test $rc -eq 3
    check "$mode: no lines" test ! -s "$work/$mode.out"
    check "$mode: within the limit ($took s)" test "$took" -le $((limit + 2))
    check "$mode: reason \"$reason\"" grep -q "^sanscan: $where: $reason" "$work/$mode.err"
done <<'EOF'
silent no complete answer to the existence query within the time limit of 2 s
truncated the existence answer is not well-formed XML
huge the existence answer is larger than 256 MiB
slow no complete answer to the existence query within the time limit of 2 s
malformed the existence answer is not well-formed XML
notagent the existence answer is not the agent's document
status500 the existence query was answered "HTTP/1.0 500 Server Error"
misconfigured the agent reports status "misconfigured"
garbage the answer
doctype the existence answer is not the agent's document
flood the existence answer holds more records than its size allows
EOF

# IPv6: an address in brackets reaches a listener on ::1 (the answer is
# one of the failing kinds: what counts is that it arrived).
if "$bad" misconfigured 6 > "$work/v6.port" 2>/dev/null & pids+=($!); sleep 0.3; [ -s "$work/v6.port" ]; then
    "$bin/sanscan" -T 5 "[::1]:$(cat "$work/v6.port")" > /dev/null 2> "$work/v6.err"
    check "IPv6: the agent at [::1] answered" grep -q 'the agent reports status "misconfigured"' "$work/v6.err"
else
    skip "no IPv6 loopback"
fi
finish
