#!/usr/bin/env bash
# Two agents side by side with bench/baseline_server -e: the GET and the
# HBA query at concurrency 1, 16 and 64, each round the baseline, the agent
# given with -B ("before") and the build's agent ("after") in turn, all on
# the same CPUs with ab on them. Each ratio is against the baseline run just
# before it; only ratios measured this way, minutes apart at most, compare.
# The two agents must answer the same bytes (checked first).
#
# Usage: bench/agent_pair.sh -B BEFORE_QUILLD [-b BUILD] [-c CPUS] [-r ROUNDS] [-n REQUESTS] [-k "get hba"]
#   BEFORE_QUILLD  a quilld binary of the tree to compare with (copy it
#                  out of a build of that tree: it runs on this build's
#                  simulated SAN)
#   BUILD          build folder of the agent measured "after" (default build/)
#   defaults: CPUs 0,1, 3 rounds, 3000 requests, both requests
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
cpus=0,1
rounds=3
requests=3000
kinds="get hba"
before=""
while getopts "B:b:c:r:n:k:" opt; do
  case $opt in
    B) before=$OPTARG ;;
    b) build=$OPTARG ;;
    c) cpus=$OPTARG ;;
    r) rounds=$OPTARG ;;
    n) requests=$OPTARG ;;
    k) kinds=$OPTARG ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
[ -x "$before" ] || { echo "bench/agent_pair.sh: -B names no program" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 30000))
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$p") 2> /dev/null; then echo "$p"; return; fi
  done
  echo "bench/agent_pair.sh: no free port" >&2; exit 2
}
wait_listening() {
  for _ in $(seq 200); do
    if (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; then return 0; fi
    sleep 0.05
  done
  echo "bench/agent_pair.sh: nothing listens on port $1" >&2; exit 1
}
exchange() {
  exec 3<> "/dev/tcp/127.0.0.1/$1"
  cat "$2" >&3
  cat <&3
  exec 3<&-
}
# start PORT PROGRAM ARGS...: in the background on the CPUs (exec, so the
# pid is the server's own).
start() {
  local port=$1; shift
  env LD_LIBRARY_PATH="$build/lib/fcsim" taskset -c "$cpus" "$@" -p "$port" &
  pids+=("$!")
  wait_listening "$port"
}

printf 'GET / HTTP/1.0\r\n\r\n' > "$work/get.req"
printf '<?xml version="1.0"?>\r\n<QUILL.REQUEST>\r\n<HBA.QUERY/>\r\n</QUILL.REQUEST>\r\n' > "$work/hba.body"
{ printf 'POST / HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n' "$(wc -c < "$work/hba.body")"; cat "$work/hba.body"; } > "$work/hba.req"

# The agents as bench/run starts them: every client comes from one address.
pb=$(free_port); start "$pb" "$before" -d -C 256
pa=$(free_port); start "$pa" "$build/bin/quilld" -d -C 256
for kind in get hba; do
  exchange "$pb" "$work/$kind.req" > "$work/$kind.resp"
  exchange "$pa" "$work/$kind.req" > "$work/$kind.after"
  cmp -s "$work/$kind.resp" "$work/$kind.after" || { echo "bench/agent_pair.sh: the agents answer $kind differently" >&2; exit 1; }
done
printf 'responses identical: GET %s bytes, HBA query %s bytes\n' "$(wc -c < "$work/get.resp")" "$(wc -c < "$work/hba.resp")"
gport=$(free_port); start "$gport" "$build/bin/baseline_server" -f "$work/get.resp" -e
hport=$(free_port); start "$hport" "$build/bin/baseline_server" -f "$work/hba.resp" -e

# rate PORT C [BODY]: "req/s failed".
rate() {
  local args=(-q -r -s 60 -n "$requests" -c "$2")
  [ -n "${3:-}" ] && args+=(-p "$3" -T text/xml)
  taskset -c "$cpus" ab "${args[@]}" "http://127.0.0.1:$1/" 2>&1 |
    awk '/^Requests per second/ { r = $4 } /^Failed requests/ { f = $3 } /^Non-2xx/ { f += $3 }
         END { printf "%s %d\n", (r == "" ? "-" : r), f }'
}

printf '%-4s %3s %5s %9s %9s %9s %12s %11s %s\n' kind c round baseline before after before/base after/base failed
for kind in $kinds; do
  body=""; bp=$gport
  [ "$kind" = hba ] && { body=$work/hba.body; bp=$hport; }
  for c in 1 16 64; do
    for r in $(seq "$rounds"); do
      read -r B bf <<< "$(rate "$bp" "$c" "$body")"
      read -r X xf <<< "$(rate "$pb" "$c" "$body")"
      read -r A af <<< "$(rate "$pa" "$c" "$body")"
      awk -v k="$kind" -v c="$c" -v r="$r" -v b="$B" -v x="$X" -v a="$A" -v f="$bf/$xf/$af" 'BEGIN {
        q = (b > 0) ? sprintf("%12.2f %11.2f", x / b, a / b) : sprintf("%12s %11s", "-", "-")
        printf "%-4s %3d %5d %9s %9s %9s %s %s\n", k, c, r, b, x, a, q, f }'
    done
  done
done
