#!/usr/bin/env bash
# Quill's tool pipe on the simulated kernel (fcsim --kernel: Debian's FC-HBA
# wrapper and our Linux FC library over sysfs and SG_IO) beside what an
# administrator would run on the same host, on SANs of growing size:
#   lsscsi -t -L                     every SCSI device with its FC transport
#   cat over every remote-port file  a shell loop, one cat per file
#   Quill's pipe                     adapterscan | targetscan | unitscan |
#                                    bindscan | switchscan | pathview
# For each size: wall times (median of REPS), the FC requests each stage
# sends (the shim's call log), the system calls each stage makes (strace -c)
# and their count per request, and the floor of the pipe: its requests times
# the cost of one request through the shim (bench/sgio_cost). Then the
# growth from one size to the next and the pipe's ratio to lsscsi.
#
# Usage: bench/kernel_bench.sh [-b BUILD] [-c CPUS] [-r REPS] [TARGETS...]
#   -b BUILD   build folder with bin/ and lib/ (default build/)
#   -c CPUS    CPU list for taskset (default 0,1)
#   -r REPS    runs per timing (default 3)
#   TARGETS    targets per adapter port (default 16 64 256): SANs of
#              2 adapters x 4 ports x TARGETS targets x 16 LUNs
# Needs root (fcsim --kernel), lsscsi, strace and /usr/bin/time.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
cpus=0,1
reps=3
while getopts "b:c:r:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    c) cpus=$OPTARG ;;
    r) reps=$OPTARG ;;
    *) sed -n '2,21p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 64 256)
for tool in lsscsi strace taskset; do
  command -v "$tool" > /dev/null || { echo "kernel_bench: $tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
[ -x "$build/bin/sgio_cost" ] || { echo "kernel_bench: build $build first (bin/sgio_cost)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stages=(adapterscan targetscan unitscan bindscan switchscan pathview)

# The part that runs on the simulated kernel: writes KEY=VALUE lines.
cat > "$work/inside.sh" << 'INSIDE'
set -euo pipefail
b=$1 cpus=$2 reps=$3 out=$4 dir=$5
ms() { echo $(( ($2 - $1) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
T() { taskset -c "$cpus" "$@"; }
stage_args() {
  case $1 in adapterscan) echo "-b" ;; pathview) echo "-i" ;; *) echo "-i -b" ;; esac
}
pipe() {
  T bash -c "b='$b'; \$b/adapterscan -b < /dev/null 2> /dev/null | \$b/targetscan -i -b 2> /dev/null |
    \$b/unitscan -i -b 2> /dev/null | \$b/bindscan -i -b 2> /dev/null | \$b/switchscan -i -b 2> /dev/null |
    \$b/pathview -i > /dev/null 2>&1"
}
catloop() {
  for f in /sys/class/fc_remote_ports/*/*; do [ -f "$f" ] && cat "$f"; done > /dev/null
}
{
  echo "rports=$(ls /sys/class/fc_remote_ports | wc -l)"
  echo "devices=$(ls /sys/class/scsi_device | wc -l)"
  for what in lsscsi catloop pipe; do
    t=()
    for _ in $(seq "$reps"); do
      t0=$(date +%s%N)
      case $what in
        lsscsi) T lsscsi -t -L > /dev/null ;;
        catloop) T bash -c "$(declare -f catloop); catloop" ;;
        pipe) pipe ;;
      esac
      t1=$(date +%s%N)
      t+=("$(ms "$t0" "$t1")")
    done
    echo "${what}_ms=$(median "${t[@]}")"
  done
  # Each stage alone on the previous stage's output: time, requests (the
  # shim's log), system calls (strace, without the log).
  prev=/dev/null
  for st in adapterscan targetscan unitscan bindscan switchscan pathview; do
    args=$(stage_args "$st")
    t0=$(date +%s%N)
    # pathview writes its view on the error stream.
    if [ "$st" = pathview ]; then err=$dir/$st.out; else err=/dev/null; fi
    FCSIM_LOG="$dir/$st.log" T "$b/$st" $args < "$prev" > "$dir/$st.out" 2> "$err" || true
    t1=$(date +%s%N)
    echo "${st}_ms=$(ms "$t0" "$t1")"
    echo "${st}_requests=$(cat "$dir/$st.log" 2> /dev/null | wc -l)"
    echo "${st}_lines=$(wc -l < "$dir/$st.out")"
    strace -f -c -o "$dir/$st.strace" "$b/$st" $args < "$prev" > /dev/null 2>&1 || true
    echo "${st}_syscalls=$(awk '$NF == "total" { print $4 }' "$dir/$st.strace")"
    prev=$dir/$st.out
  done
  echo "adapters=$(grep -c '^a' "$dir/adapterscan.out" || true)"
  T "$b/sgio_cost" "$(ls /dev/sg* | head -n 1)" 20000 | sed 's/.*per_request_us=/request_us=/'
} > "$out"
INSIDE

printf 'Simulated kernel, 2 adapters x 4 ports, 16 LUNs per target; CPUs %s; median of %s runs\n\n' "$cpus" "$reps"
printf '%7s %7s %8s | %9s %9s %9s | %8s %9s %9s %9s | %6s\n' targets rports devices lsscsi_s catloop_s pipe_s \
  requests floor_s sys/scsi sys/adapt pipe/ls
declare -A prev_pipe prev_ls prev_cat prev_dev
rows=()
last=""
for tg in "${sizes[@]}"; do
  "$build/bin/fcsim" --generate adapters=2,ports=4,targets=$tg,luns=16,switches=2 > "$work/san$tg.json"
  mkdir -p "$work/d$tg"
  "$build/bin/fcsim" --kernel -f "$work/san$tg.json" -- bash "$work/inside.sh" "$build/bin" "$cpus" "$reps" \
    "$work/r$tg" "$work/d$tg" > /dev/null 2> "$work/err$tg" || { cat "$work/err$tg" >&2; exit 1; }
  declare -A v=()
  while IFS='=' read -r k val; do v[$k]=$val; done < "$work/r$tg"
  req=0
  for st in "${stages[@]}"; do req=$((req + ${v[${st}_requests]:-0})); done
  scsi_req=$(( ${v[targetscan_requests]} + ${v[unitscan_requests]} ))
  scsi_sys=$(( ${v[targetscan_syscalls]} + ${v[unitscan_syscalls]} ))
  floor=$(awk -v n="$req" -v us="${v[request_us]}" 'BEGIN { printf "%.2f", n * us / 1e6 }')
  printf '%7s %7s %8s | %9.2f %9.2f %9.2f | %8s %9s %9.1f %9.0f | %6.2f\n' "$tg" "${v[rports]}" "${v[devices]}" \
    "$(awk -v m="${v[lsscsi_ms]}" 'BEGIN { print m / 1000 }')" \
    "$(awk -v m="${v[catloop_ms]}" 'BEGIN { print m / 1000 }')" \
    "$(awk -v m="${v[pipe_ms]}" 'BEGIN { print m / 1000 }')" \
    "$req" "$floor" \
    "$(awk -v s="$scsi_sys" -v r="$scsi_req" 'BEGIN { print r ? s / r : 0 }')" \
    "$(awk -v s="${v[adapterscan_syscalls]}" -v a="${v[adapters]}" 'BEGIN { print a ? s / a : 0 }')" \
    "$(awk -v p="${v[pipe_ms]}" -v l="${v[lsscsi_ms]}" 'BEGIN { print l ? p / l : 0 }')"
  {
    echo "== $tg targets per port: ${v[rports]} remote ports, ${v[devices]} devices; one request through the shim ${v[request_us]} us"
    printf '   %-12s %8s %9s %9s %10s %9s\n' stage ms requests lines syscalls sys/req
    for st in "${stages[@]}"; do
      printf '   %-12s %8s %9s %9s %10s %9s\n' "$st" "${v[${st}_ms]}" "${v[${st}_requests]}" "${v[${st}_lines]}" \
        "${v[${st}_syscalls]}" "$(awk -v s="${v[${st}_syscalls]}" -v r="${v[${st}_requests]}" 'BEGIN { if (r) printf "%.1f", s / r; else print "-" }')"
    done
  } >> "$work/stages"
  if [ -n "$last" ]; then
    echo "growth ${last} -> ${tg}: devices x$(awk -v a="${prev_dev[x]}" -v b="${v[devices]}" 'BEGIN { printf "%.2f", b / a }'), pipe x$(awk -v a="${prev_pipe[x]}" -v b="${v[pipe_ms]}" 'BEGIN { printf "%.2f", b / a }'), lsscsi x$(awk -v a="${prev_ls[x]}" -v b="${v[lsscsi_ms]}" 'BEGIN { printf "%.2f", b / a }'), cat loop x$(awk -v a="${prev_cat[x]}" -v b="${v[catloop_ms]}" 'BEGIN { printf "%.2f", b / a }')" >> "$work/growth"
  fi
  prev_dev[x]=${v[devices]}; prev_pipe[x]=${v[pipe_ms]}; prev_ls[x]=${v[lsscsi_ms]}; prev_cat[x]=${v[catloop_ms]}
  last=$tg
done
echo
cat "$work/growth" 2> /dev/null || true
echo
cat "$work/stages"
