#!/usr/bin/env bash
# Benchmark of sanscan: 64 agents on loopback, each under fcsim with its
# own generated SAN (the SANs of 64 host numbers sharing one set of arrays:
# 2 adapter ports, 8 targets of 16 LUNs each per port, 2 switches per
# fabric), asked by sanscan -j 1 and -j 16: wall time (median of three
# runs), peak memory, and the lines written.
#
# Usage: bench/sanscan_bench.sh [BUILD_DIR] [HOSTS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
hosts=${2:-64}
bin=$build/bin
[ -x "$bin/sanscan" ] || { echo "sanscan_bench: no sanscan in $bin (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "sanscan_bench: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
export LD_LIBRARY_PATH="$build/lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM

work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
base=$((30000 + RANDOM % 20000))
ops=()
for ((h = 0; h < hosts; h++)); do
  port=$((base + h))
  while listening "$port"; do port=$((port + hosts)); done
  "$bin/fcsim" --generate adapters=1,ports=2,targets=8,luns=16,switches=2,host=$h > "$work/h$h.json"
  "$bin/fcsim" -f "$work/h$h.json" -- "$bin/quilld" -d -p "$port" -t 0 < /dev/null > /dev/null 2>&1 &
  pids+=($!)
  ops+=("127.0.0.1:$port")
done
for op in "${ops[@]}"; do
  for _ in $(seq 100); do listening "${op##*:}" && break; sleep 0.1; done
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-6s %6s %8s %10s %10s\n' jobs hosts lines seconds "peak kB"
for j in 1 16; do
  secs=() kbs=()
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$bin/sanscan" -j "$j" "${ops[@]}" > "$work/lines" 2> "$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    read -r s kb < "$work/time"
    secs+=("$s") kbs+=("$kb")
  done
  printf '%-6s %6s %8s %10s %10s\n' "$j" "$hosts" "$(wc -l < "$work/lines")" "$(median "${secs[@]}")" "$(median "${kbs[@]}")"
done
