#!/usr/bin/env bash
# sanscan tells hosts apart by their identity, not their host name: two
# agents (each in its own UTS namespace, with its own SAN) that report one
# host name give two hosts, written NAME@OPERAND; one agent reached under
# two addresses is one host, asked once and named once on stderr.
#   e2e_identity.sh SRC_DIR BIN_DIR TMP_DIR BAD_AGENT
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
work=$(mktemp -d "$tmp/identity.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || { echo "SKIP: the query tools of the local pipe need root"; exit 77; }
unshare -u true 2>/dev/null || { echo "SKIP: no private UTS namespace (unshare -u)"; exit 77; }
export LD_LIBRARY_PATH="$bin/../lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM

pipe() { # SAN: the local pipe's lines on that SAN
    "$bin/fcsim" -f "$1" -- "$bin/adapterscan" -b < /dev/null 2>/dev/null |
        "$bin/fcsim" -f "$1" -- "$bin/targetscan" -i -b 2>/dev/null |
        "$bin/fcsim" -f "$1" -- "$bin/unitscan" -i -b 2>/dev/null |
        "$bin/fcsim" -f "$1" -- "$bin/bindscan" -i -b 2>/dev/null |
        "$bin/fcsim" -f "$1" -- "$bin/switchscan" -i -b 2>/dev/null
}
wait_port() {
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0; sleep 0.1; done
    return 1
}
# agent NAME SAN PORT: quilld under fcsim in a UTS namespace named NAME
agent() {
    unshare -u bash -c 'hostname "$1" && exec "$2/fcsim" -f "$3" -- "$2/quilld" -d -p "$4" -t 0' \
        _ "$1" "$bin" "$2" "$3" &
    pids+=($!)
    wait_port "$3" || check "agent $1 on $3 starts" false
}
# local_lines NAME SAN HOSTTEXT: the local pipe under host name NAME, the
# host written as HOSTTEXT in the `a` lines and the device names
local_lines() {
    unshare -u bash -c "hostname '$1' && $(declare -f pipe) && bin='$bin' && pipe '$2'" |
        sed -E -e "s/^(a [^,]*,)$1\$/\\1$3/" -e "s/^([Px] [^,]*,)/\\1$3:/"
}

# --- Two hosts, one host name ----------------------------------------------
for h in 1 2; do
    "$bin/fcsim" --generate adapters=1,ports=1,targets=1,luns=2,switches=1,host=$h > "$work/h$h.json"
    port[$h]=$(free_port)
    agent fchost1 "$work/h$h.json" "${port[$h]}"
    local_lines fchost1 "$work/h$h.json" "fchost1@127.0.0.1:${port[$h]}" > "$work/h$h.expected"
done
"$bin/sanscan" "127.0.0.1:${port[1]}" "127.0.0.1:${port[2]}" > "$work/same.lines" 2> "$work/same.err"
check "one name: exit status 0" test $? -eq 0
check "one name: nothing on stderr" test ! -s "$work/same.err"
cat "$work/h1.expected" "$work/h2.expected" > "$work/same.expected"
check "one name: each host's lines, qualified by its operand" cmp -s "$work/same.expected" "$work/same.lines"
check "one name: the lines are not trivial" test "$(grep -c '^[Px] ' "$work/same.lines")" -ge 4
"$bin/pathview" -i < "$work/same.lines" > "$work/same.view" 2>&1
check "one name: pathview shows two hosts" \
    test "$(grep -c '^Host-Centric Logical Path Topology View' "$work/same.view")" -eq 2

# --- One host, two addresses -----------------------------------------------
p=${port[1]}
rm -rf "$work/x" && mkdir "$work/x"
"$bin/sanscan" -x "$work/x" "localhost:$p" "127.0.0.1:$p" > "$work/twice.lines" 2> "$work/twice.err"
check "two addresses: exit status 0" test $? -eq 0
local_lines fchost1 "$work/h1.json" fchost1 > "$work/twice.expected"
check "two addresses: the host's lines once" cmp -s "$work/twice.expected" "$work/twice.lines"
check "two addresses: one line on stderr" test "$(wc -l < "$work/twice.err")" -eq 1
check "two addresses: the second operand named as the first's host" \
    grep -qx "sanscan: 127.0.0.1:$p: the same host as localhost:$p (fchost1), asked once" "$work/twice.err"
check "two addresses: the second asked no query past the adapters" \
    test "$(ls "$work/x" | grep -c "^127.0.0.1_$p\.")" -eq 2
check "two addresses: the first asked the whole chain" test "$(ls "$work/x" | grep -c "^localhost_$p\.")" -eq 6
finish
