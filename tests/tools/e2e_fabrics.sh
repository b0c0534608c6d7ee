#!/usr/bin/env bash
# Fabric requests and port speeds end to end: on adapters whose two ports
# sit in two fabrics every switch of both fabrics is found and its ports
# listed, each port asking its own fabric; a library without the per-port
# pass-through call still gives the same reports through the handle-only
# one; every single-bit port speed is named in the report.
# Env: BIN_DIR (programs), FCSIM_LIB_DIR (simulated library), SRC_DIR,
# QUILL_TEST_TMP.
set -euo pipefail

tmp="${QUILL_TEST_TMP:-/tmp}/e2e_fabrics.$$"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

export LD_LIBRARY_PATH="$FCSIM_LIB_DIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM FCSIM_NO_CT_V2

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# pipe PREFIX: adapterscan | targetscan | switchscan with the environment as
# it is; lines in PREFIX.{a,t,s}, reports in PREFIX.{a,t,s}.err
pipe() {
  "$BIN_DIR/adapterscan" -b > "$1.a" 2> "$1.a.err"
  "$BIN_DIR/targetscan" -i -b < "$1.a" > "$1.t" 2> "$1.t.err"
  "$BIN_DIR/switchscan" -i -b < "$1.t" > "$1.s" 2> "$1.s.err"
}

# --- Two fabrics per adapter --------------------------------------------
# Two adapters of two ports, ports alternating between two fabrics of four
# switches each.
"$BIN_DIR/fcsim" --generate adapters=2,ports=2,targets=2,luns=1,switches=4 > "$tmp/gen.json"
export FCSIM_SAN="$tmp/gen.json" FCSIM_LOG="$tmp/gen.log"
pipe "$tmp/gen"
unset FCSIM_LOG

switches=$(grep -c '^s ' "$tmp/gen.t" || true)
[ "$switches" = 8 ] || fail "targetscan found $switches switches, not 8"
[ "$(grep -c '^Interconnect Element:' "$tmp/gen.t.err")" = 8 ] || fail "targetscan report: not 8 elements"
# Each element of the switchscan report lists at least one port.
listed=$(awk '/^IE WWN:/ { ie = $3 } /^Port [0-9]+ type:/ && ie != "" { seen[ie] = 1 }
              END { n = 0; for (i in seen) n++; print n }' "$tmp/gen.s.err")
[ "$listed" = 8 ] || fail "switchscan listed ports of $listed switches, not 8"

# Every fabric request went through the per-port call and was answered: a
# request sent into the wrong fabric would be rejected (ct=0x8001).
grep -q '^HBA_SendCTPassThru ' "$tmp/gen.log" && fail "handle-only pass-through used"
grep '^HBA_SendCTPassThruV2 ' "$tmp/gen.log" | grep -v 'ct=0x8002 status=0 ' > "$tmp/gen.bad" || true
[ -s "$tmp/gen.bad" ] && fail "fabric requests not accepted: $(head -2 "$tmp/gen.bad")"
# One GIEL through each of the four adapter ports; each switch's port list
# (GPL) asked through a port of the fabric that switch is in, which is
# every port of the same parity in the generated SAN.
giel=$(grep '^HBA_SendCTPassThruV2 .*cmd=0x0101 ' "$tmp/gen.log" | sed 's/.* port=\([0-9a-f]*\) .*/\1/' | sort -u | wc -l)
[ "$giel" = 4 ] || fail "GIEL went through $giel distinct adapter ports, not 4"
for p in $(awk -F'[ ,]' '/^A / { print $2 }' "$tmp/gen.a"); do
  grep -q "^HBA_SendCTPassThruV2 .* port=$p " "$tmp/gen.log" || fail "no fabric request through $p"
done
gpl=$(grep -c '^HBA_SendCTPassThruV2 .*cmd=0x0118 ' "$tmp/gen.log" || true)
[ "$gpl" = 8 ] || fail "$gpl GPL requests, not one per switch"

# --- A library without the per-port call ------------------------------------
# On the tools' fixture SAN, whose adapters each have one port in a fabric,
# the handle-only call reaches the same fabrics: the reports are the same,
# and the log shows only the handle-only call.
export FCSIM_SAN="$SRC_DIR/tests/tools/fixtures/tools/san.json"
pipe "$tmp/v2"
export FCSIM_NO_CT_V2=1 FCSIM_LOG="$tmp/v1.log"
pipe "$tmp/v1"
unset FCSIM_NO_CT_V2 FCSIM_LOG
for f in t t.err s s.err; do
  cmp -s "$tmp/v2.$f" "$tmp/v1.$f" || { fail "without the V2 call: $f differs"; diff "$tmp/v2.$f" "$tmp/v1.$f" | head -10 >&2 || true; }
done
grep -q '^s ' "$tmp/v1.t" || fail "without the V2 call: no switch found"
grep -q '^HBA_SendCTPassThruV2 ' "$tmp/v1.log" && fail "V2 call logged although missing"
grep -q '^HBA_SendCTPassThru .*ct=0x8002 status=0 ' "$tmp/v1.log" || fail "no accepted handle-only request"

# --- Port speeds --------------------------------------------------------------
# One adapter port per speed name; the report names each, a mask of two
# speeds matches no row.
cases=(
  "1G 1 1 Gbit/sec"       "2G 2 2 Gbit/sec"       "10G 4 10 Gbit/sec"
  "4G 8 4 Gbit/sec"       "8G 16 8 Gbit/sec"      "16G 32 16 Gbit/sec"
  "32G 64 32 Gbit/sec"    "20G 128 20 Gbit/sec"   "40G 256 40 Gbit/sec"
  "50G 512 50 Gbit/sec"   "100G 1024 100 Gbit/sec" "25G 2048 25 Gbit/sec"
  "64G 4096 64 Gbit/sec"  "128G 8192 128 Gbit/sec" "256G 16384 256 Gbit/sec"
  "notNegotiated 32768 Speed not negotiated" "unknown 0 Unknown"
)
{
  echo '{"adapters": [{"ports": ['
  i=0
  for c in "${cases[@]}"; do
    read -r name _ <<< "$c"
    [ $i -gt 0 ] && echo ','
    printf '{"portWWN": "10000000000001%02x", "speed": "%s", "supportedSpeed": ["%s"]}' "$i" "$name" "$name"
    i=$((i + 1))
  done
  echo ',{"portWWN": "10000000000001ff", "speed": "16G", "supportedSpeed": ["16G", "32G"]}'
  echo ']}]}'
} > "$tmp/speeds.json"
FCSIM_SAN="$tmp/speeds.json" "$BIN_DIR/adapterscan" > "$tmp/speeds.out" || fail "adapterscan on the speeds SAN"
grep '^Port Speed: ' "$tmp/speeds.out" > "$tmp/speeds.got" || true
grep '^Port Supported Speed: ' "$tmp/speeds.out" > "$tmp/supported.got" || true
{
  for c in "${cases[@]}"; do
    read -r _ value text <<< "$c"
    printf 'Port Speed:            %s (%s)\n' "$value" "$text"
  done
  printf 'Port Speed:            32 (16 Gbit/sec)\n'
} > "$tmp/speeds.expected"
cmp -s "$tmp/speeds.got" "$tmp/speeds.expected" || { fail "port speed names"; diff "$tmp/speeds.expected" "$tmp/speeds.got" >&2 || true; }
sed 's/^Port Speed:          /Port Supported Speed:/' "$tmp/speeds.expected" | sed '$d' > "$tmp/supported.expected"
printf 'Port Supported Speed:  96 (16 Gbit/sec, 32 Gbit/sec)\n' >> "$tmp/supported.expected"
cmp -s "$tmp/supported.got" "$tmp/supported.expected" || { fail "supported speed names"; diff "$tmp/supported.expected" "$tmp/supported.got" >&2 || true; }

[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "all fabric and speed checks passed"
