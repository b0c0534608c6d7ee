#!/usr/bin/env bash
# Benchmark of the agent and sanscan under abuse: figures for
# docs/performance.md beside the limits they show.
#   1. parse time of large request bodies (an attribute, a comment, a LUN
#      query of distinct adapters) by body size, for this build and, given
#      OLD_BUILD, another one side by side (the quadratic parse shows as a
#      time growing with the square of the size);
#   2. memory of a child answering LUN queries of all 8,192 adapter-target
#      pairs of a SAN of 8 adapters x 4 ports x 256 targets x 64 LUNs: one
#      query, 24 in one request, 4 clients at once (peak VmHWM of the
#      children, polled);
#   3. a burst of 10,000 connections from 127.0.0.1 while 127.0.0.2 (the
#      station) asks 50 GETs one after another: the station's seconds;
#   4. sanscan -j 16 against 16 agents sending 32 MiB of empty elements, and
#      against 16 real agents: wall time, peak memory, answer bytes.
#
# Usage: bench/abuse_bench.sh [BUILD_DIR] [OLD_BUILD_DIR]
# (ABUSE_SECTIONS="1 3" runs some sections only.)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
old=${2:-}
bin=$build/bin
client=$build/bin/abuse_client
bad=$build/tests/bad_agent
for f in "$bin/quilld" "$bin/sanscan" "$client" "$bad"; do
  [ -x "$f" ] || { echo "abuse_bench: $f is missing (build first)" >&2; exit 1; }
done
sections=${ABUSE_SECTIONS:-1 2 3 4}
want() { [[ " $sections " == *" $1 "* ]]; }
export LD_LIBRARY_PATH="$build/lib/fcsim"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 20000))
next_port() { port=$((port + 1)); while listening "$port"; do port=$((port + 1)); done; }
# start_agent QUILLD SAN ARGS...: an agent on $port, its pid in $agent.
start_agent() {
  local quilld=$1 san=$2; shift 2
  next_port
  if [ -n "$san" ]; then FCSIM_SAN=$san "$quilld" -d -p "$port" -t 0 "$@" & else "$quilld" -d -p "$port" -t 0 "$@" & fi
  agent=$!
  pids+=("$agent")
  for _ in $(seq 100); do listening "$port" && return 0; sleep 0.05; done
  echo "abuse_bench: agent did not start" >&2; exit 1
}
stop_agent() { kill -TERM "$agent"; wait "$agent" 2>/dev/null || true; }

# --- 1. Parse time -----------------------------------------------------------
if want 1; then
body() { # body KIND MIB FILE
  local n=$(($2 * 1048576 - 200))
  case $1 in
    attribute) { printf '<QUILL.REQUEST><HBA.QUERY/><X a="'; head -c "$n" /dev/zero | tr '\0' a; printf '"/></QUILL.REQUEST>'; } > "$3" ;;
    comment) { printf '<QUILL.REQUEST><HBA.QUERY/><!--'; head -c "$n" /dev/zero | tr '\0' c; printf -- '--></QUILL.REQUEST>'; } > "$3" ;;
    adapters) awk -v n=$((n / 90)) 'BEGIN { printf "<QUILL.REQUEST><LUN.QUERY>";
                 for (i = 0; i < n; i++) printf "<TARGET.SPECIFIER AdapterPWWN=\"%016x\" TargetPWWN=\"500a098000000001\"/>", i;
                 printf "</LUN.QUERY></QUILL.REQUEST>" }' > "$3" ;;
  esac
}
echo "1. Parse time of a request body (seconds to the whole answer)"
printf '%-10s %5s %10s %10s\n' body MiB this old
for kind in attribute comment adapters; do
  for mib in 1 2 4 16; do
    body $kind $mib "$work/body"
    start_agent "$bin/quilld" ""
    this=$("$client" post "$port" "$work/body" | cut -d' ' -f1)
    stop_agent
    was=-
    if [ -n "$old" ] && [ "$mib" -le 4 ]; then
      LD_LIBRARY_PATH="$old/lib/fcsim" start_agent "$old/bin/quilld" ""
      was=$("$client" post "$port" "$work/body" | cut -d' ' -f1)
      stop_agent
    fi
    printf '%-10s %5s %10s %10s\n' $kind $mib "$this" "$was"
  done
done
awk 'BEGIN { printf "<QUILL.REQUEST>"; for (i = 0; i < 1398000; i++) printf "<HBA.QUERY/>"; printf "</QUILL.REQUEST>" }' > "$work/body"
start_agent "$bin/quilld" ""
printf '1,398,000 HBA queries (16 MiB): %s (seconds bytes closed; refused with 400)\n' "$("$client" post "$port" "$work/body")"
stop_agent
fi

# --- 2. Memory of one child --------------------------------------------------
if want 2; then
"$bin/fcsim" --generate adapters=8,ports=4,targets=256,luns=64,switches=4 > "$work/big.json"
awk 'BEGIN { RS = "\n" } /"portWWN": "[0-9a-f]+", "fabric": "[^"]*", "discovered"/ {
       match($0, /"portWWN": "[0-9a-f]+"/); a = substr($0, RSTART + 12, 16);
       s = $0; sub(/.*"discovered": \[/, "", s); sub(/\].*/, "", s); n = split(s, t, ", ");
       for (i = 1; i <= n; i++) { gsub(/"/, "", t[i]); q = q "<TARGET.SPECIFIER AdapterPWWN=\"" a "\" TargetPWWN=\"" t[i] "\"/>" } }
     END { print "<LUN.QUERY>" q "</LUN.QUERY>" }' "$work/big.json" > "$work/lunq"
{ printf '<QUILL.REQUEST>'; cat "$work/lunq"; printf '</QUILL.REQUEST>'; } > "$work/one"
{ printf '<QUILL.REQUEST>'; for _ in $(seq 24); do cat "$work/lunq"; done; printf '</QUILL.REQUEST>'; } > "$work/many"
peak_of_children() { # peak VmHWM (kB) of $agent's children while $1 runs
  local peak=0 job=$1 kb
  while kill -0 "$job" 2>/dev/null; do
    for c in $(pgrep -P "$agent" || true); do
      kb=$(awk '/VmHWM/ { print $2 }' "/proc/$c/status" 2>/dev/null || echo 0)
      [ "${kb:-0}" -gt "$peak" ] && peak=$kb
    done
    sleep 0.02
  done
  echo "$peak"
}
echo
echo "2. One child's memory: LUN queries of all $(grep -o 'TARGET.SPECIFIER' "$work/lunq" | wc -l) pairs (peak VmHWM of a child; -m 1024)"
start_agent "$bin/quilld" "$work/big.json"
for what in one many; do
  "$client" post "$port" "$work/$what" > "$work/out" & job=$!
  peak=$(peak_of_children $job); wait $job
  printf '%-22s answer %s, peak %s MB\n' "$([ $what = one ] && echo '1 query' || echo '24 queries, 1 request')" \
    "$(awk '{ printf "%.0f MB in %s s, closed %s", $2 / 1e6, $1, $3 }' "$work/out")" $((peak / 1000))
done
clients=()
for c in 1 2 3 4; do "$client" post "$port" "$work/one" > "$work/out$c" & clients+=($!); done
peak=$(peak_of_children "${clients[3]}"); wait "${clients[@]}"
printf '4 clients at once       peak of a child %s MB, answers closed: %s\n' $((peak / 1000)) "$(cut -d' ' -f3 "$work"/out[1-4] | tr '\n' ' ')"
stop_agent
fi

# --- 3. Connection burst -----------------------------------------------------
if want 3; then
echo
echo "3. 10,000 connections from 127.0.0.1 at once; the station (127.0.0.2) asks 50 GETs"
printf '%-6s %8s %8s %8s %7s\n' build median p95 max failed
start_agent "$bin/quilld" ""
printf '%-6s %8s %8s %8s %7s\n' this $("$client" burst "$port" 10000 50)
stop_agent
if [ -n "$old" ]; then
  LD_LIBRARY_PATH="$old/lib/fcsim" start_agent "$old/bin/quilld" ""
  printf '%-6s %8s %8s %8s %7s\n' old $(timeout 600 "$client" burst "$port" 10000 50 || echo - - - -)
  stop_agent
fi
fi

# --- 4. sanscan against hostile and real agents ------------------------------
if want 4; then
echo
echo "4. sanscan -j 16 against 16 agents"
ops=()
for h in $(seq 16); do
  "$bad" flood > "$work/flood$h.port" & pids+=($!)
done
sleep 0.5
for h in $(seq 16); do ops+=("127.0.0.1:$(cat "$work/flood$h.port")"); done
/usr/bin/time -f '%e %M' -o "$work/time" "$bin/sanscan" -j 16 -T 60 "${ops[@]}" > /dev/null 2> "$work/err" || true
read -r s kb < <(tail -1 "$work/time")
printf 'flooding agents (32 MiB of empty elements each): %s s, peak %s MB, refused: %s of 16\n' "$s" $((kb / 1000)) \
  "$(grep -c 'holds more records than its size allows' "$work/err")"
ops=()
for h in $(seq 16); do
  "$bin/fcsim" --generate adapters=1,ports=2,targets=32,luns=64,switches=2,host=$h > "$work/h$h.json"
  start_agent "$bin/quilld" "$work/h$h.json"
  ops+=("127.0.0.1:$port")
done
mkdir -p "$work/xml"
/usr/bin/time -f '%e %M' -o "$work/time" "$bin/sanscan" -j 16 -x "$work/xml" "${ops[@]}" > "$work/lines" 2> "$work/err"
read -r s kb < <(tail -1 "$work/time")
answers=$(du -cb "$work"/xml/* | tail -1 | cut -f1)
largest=$(du -b "$work"/xml/* | sort -n | tail -1 | cut -f1)
printf 'real agents: %s s, peak %s MB, %s lines, answers %s MB in all (largest %s MB)\n' "$s" $((kb / 1000)) \
  "$(wc -l < "$work/lines")" $((answers / 1000000)) $((largest / 1000000))
fi
