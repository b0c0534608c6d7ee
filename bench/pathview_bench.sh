#!/usr/bin/env bash
# Benchmark of pathview over generated SAN-wide line sets of about 10k, 100k
# and 1M lines: wall time (best of five runs), peak memory and its ratio to
# the input's size, the time of `sort` on the same input for scale, and the
# growth from one size to the next for both (linear growth gives a time
# ratio near 10 per tenfold input; sort's own growth shows what the
# machine's memory adds).
#
# Then two cases of scale, each against a baseline measured in the same
# run:
#  - repeats: the demo's lines (the local pipe on fcsim's default SAN) once
#    and 4,000 times over; a repeated line adds nothing, so the time and
#    peak of the copies should stay within 3x those of one copy plus what
#    reading the copies costs (the same bytes as `n` lines, which pathview
#    reads and holds but builds nothing from).
#  - hosts: 1,000,000 hosts of one adapter port each (about 30 MB of `a`
#    lines) against reading the same bytes as `n` lines, and sort.
#
# Usage: bench/pathview_bench.sh [PATHVIEW] [SIZES...]
#   PATHVIEW  the program (default: build/bin/pathview of this tree)
#   SIZES     line counts (default: 10000 100000 1000000)
#   PV_BENCH_SCALE=0 leaves the two cases of scale out.
#
# The generated SAN, as a pipe of the query tools would describe it: 8
# hosts with one adapter port in each of two fabrics; per fabric 8 target
# ports seen by every adapter port there, two switches of 32 ports and a
# loop port with many attached ports. Every target port carries the same
# number of logical units, grown with the line count, and unitscan's lines
# repeat per adapter port (so the repeat checks of l lines see long lists),
# as do the attachments of the loop port.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
pv=${1:-$top/build/bin/pathview}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
[ -x "$pv" ] || { echo "pathview_bench: no program at $pv (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "pathview_bench: needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# generate LINES > file
generate() {
  awk -v target="$1" 'BEGIN {
    H = 8; D = 8; F = 2
    # Lines per logical unit and fabric: l, L, F per adapter port and target,
    # P, x per adapter port and target: 5 * H * D.
    units = int(target / (F * 5 * H * D)); if (units < 1) units = 1
    loop = int(target / 200); if (loop < 1) loop = 1
    for (h = 0; h < H; h++) for (f = 0; f < F; f++) {
      a = sprintf("2100%06x%06x", h, f)
      print "a " a ",host" h
      print "b " a ",/sys/class/fc_host/host" (h * F + f)
      print "A " a "," sprintf("1000%06x%06x", f, 255)
    }
    for (f = 0; f < F; f++) for (h = 0; h < H; h++) {
      a = sprintf("2100%06x%06x", h, f)
      for (d = 0; d < D; d++) print "t " a "," sprintf("500a%06x%06x", f, d)
    }
    for (f = 0; f < F; f++) for (d = 0; d < D; d++) print "f " sprintf("500a%06x%06x", f, d) ",ARRAY" f
    for (f = 0; f < F; f++) for (s = 0; s < 2; s++) {
      sw = sprintf("1000%06x%06x", f, s)
      print "i " sprintf("2100%06x%06x", 0, f) "," sw
      print "s " sw ",switch" f "-" s
    }
    # unitscan: per adapter port and target port, every logical unit
    for (f = 0; f < F; f++) for (h = 0; h < H; h++) for (d = 0; d < D; d++) {
      t = sprintf("500a%06x%06x", f, d)
      for (u = 0; u < units; u++) {
        luid = sprintf("600a0980%08x%08x%08x", f, d, u)
        print "l " t "," luid
        print "L " luid ",(10.00 GB)"
        print "F " luid "," t ":" sprintf("%04x000000000000", u)
      }
    }
    # bindscan: per adapter port, every mapped logical unit
    for (f = 0; f < F; f++) for (h = 0; h < H; h++) {
      a = sprintf("2100%06x%06x", h, f)
      for (d = 0; d < D; d++) {
        t = sprintf("500a%06x%06x", f, d)
        for (u = 0; u < units; u++) {
          dev = "/dev/disk/by-path/fc-" a "-" t "-lun-" u
          print "P " t ":" sprintf("%04x000000000000", u) "," dev
          print "x " a "," dev
        }
      }
    }
    # switchscan: ports, numbers, attachments
    for (f = 0; f < F; f++) for (s = 0; s < 2; s++) {
      sw = sprintf("1000%06x%06x", f, s)
      for (p = 0; p < 32; p++) {
        port = sprintf("2000%06x%06x", f * 16 + s, p)
        print "p " sw "," port
        print "n " port "," p
        if (p < H) print "c " port "," sprintf("2100%06x%06x", p, f)
        else if (p < H + D) print "c " port "," sprintf("500a%06x%06x", f, p - H)
      }
    }
    # A loop port with many attached ports, reported twice.
    port = sprintf("2000%06x%06x", 0, 99)
    print "p " sprintf("1000%06x%06x", 0, 0) "," port
    for (r = 0; r < 2; r++) for (k = 0; k < loop; k++) print "c " port "," sprintf("5001%012x", k)
  }'
}

# best wall time in seconds of five runs of: "$@" < input
best_time() {
  local input=$1; shift
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s%N)
    "$@" < "$input" > /dev/null 2>&1
    t1=$(date +%s%N)
    local t=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}

peak_kb() {
  local input=$1; shift
  /usr/bin/time -o "$work/mem" -f %M "$@" < "$input" > /dev/null 2>&1
  tail -n 1 "$work/mem"
}

printf '%-9s %9s %9s %10s %10s %8s %8s %8s %8s %8s\n' lines actual input_kb pathview_s peak_kb peak/in sort_s pv/sort pv_grow sort_grow
prev=""
prevsort=""
for n in "${sizes[@]}"; do
  in="$work/lines.$n"
  generate "$n" > "$in"
  actual=$(wc -l < "$in")
  inkb=$(( $(wc -c < "$in") / 1024 ))
  pvt=$(best_time "$in" "$pv" -i)
  mem=$(peak_kb "$in" "$pv" -i)
  st=$(best_time "$in" env LC_ALL=C sort)
  ratio=$(awk -v a="$pvt" -v b="$st" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  memratio=$(awk -v a="$mem" -v b="$inkb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  growth="-"
  sgrowth="-"
  if [ -n "$prev" ]; then
    growth=$(awk -v a="$pvt" -v b="$prev" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    sgrowth=$(awk -v a="$st" -v b="$prevsort" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  fi
  printf '%-9s %9s %9s %10s %10s %8s %8s %8s %8s %8s\n' "$n" "$actual" "$inkb" "$pvt" "$mem" "$memratio" "$st" "$ratio" "$growth" "$sgrowth"
  prev=$pvt
  prevsort=$st
  rm -f "$in"
done

[ "${PV_BENCH_SCALE:-1}" = 0 ] && exit 0

# LABEL FILE [CMD...]: one row, the time and peak of CMD (default: pathview
# -i) on FILE; the figures are left in $t and $m for the goal lines.
row() {
  local label=$1 in=$2; shift 2
  [ $# -gt 0 ] || set -- "$pv" -i
  t=$(best_time "$in" "$@"); m=$(peak_kb "$in" "$@")
  printf '%-28s %9s %9s %9s %10s\n' "$label" "$(wc -l < "$in")" $(( $(wc -c < "$in") / 1024 )) "$t" "$m"
}
# TEXT A B: A / B to two places after TEXT.
ratio() { awk -v s="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%s %.2f\n", s, (b > 0 ? a / b : 0) }'; }

echo
printf '%-28s %9s %9s %9s %10s\n' case lines input_kb wall_s peak_kb
bin=$(dirname "$pv")
if [ -x "$bin/fcsim" ] && [ "$(id -u)" -eq 0 ]; then
  export LD_LIBRARY_PATH="$bin/../lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  (unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM
   "$bin/fcsim" -- "$bin/adapterscan" -b < /dev/null 2> /dev/null |
     "$bin/fcsim" -- "$bin/targetscan" -i -b 2> /dev/null |
     "$bin/fcsim" -- "$bin/unitscan" -i -b 2> /dev/null |
     "$bin/fcsim" -- "$bin/bindscan" -i -b 2> /dev/null |
     "$bin/fcsim" -- "$bin/switchscan" -i -b 2> /dev/null) > "$work/demo.lines"
  for _ in $(seq 4000); do cat "$work/demo.lines"; done > "$work/copies.lines"
  # The same bytes as lines that pathview reads and holds but builds
  # nothing from (n lines of a switch port no p line names).
  sed 's/^./n/' "$work/copies.lines" > "$work/read.lines"
  row "demo lines, one copy" "$work/demo.lines"; t1=$t m1=$m
  row "demo lines, 4000 copies" "$work/copies.lines"; tc=$t mc=$m
  row "reading the 4000 copies" "$work/read.lines"; tr=$t mr=$m
  ratio "4000 copies: time / (one copy + reading), goal <= 3:" "$tc" "$(awk -v a="$t1" -v b="$tr" 'BEGIN { print a + b }')"
  ratio "4000 copies: peak / (one copy + reading), goal <= 3:" "$mc" "$(( m1 + mr ))"
  rm -f "$work/copies.lines" "$work/read.lines"
else
  echo "repeats: needs root and fcsim next to pathview; left out" >&2
fi
awk 'BEGIN { for (h = 0; h < 1000000; h++) printf "a 2100%012x,host%07d\n", h, h }' > "$work/hosts.lines"
sed 's/^a /n /' "$work/hosts.lines" > "$work/read.lines"
row "1M hosts" "$work/hosts.lines"; th=$t mh=$m
row "reading the 1M host lines" "$work/read.lines"; tr=$t mr=$m
row "sort of the 1M host lines" "$work/hosts.lines" env LC_ALL=C sort; ts=$t
ratio "1M hosts: time / reading" "$th" "$tr"
ratio "1M hosts: time / sort" "$th" "$ts"
ratio "1M hosts: peak / input" "$mh" "$(( $(wc -c < "$work/hosts.lines") / 1024 ))"
