#!/usr/bin/env bash
# A real Prometheus (1 s scrape and rule intervals, storage in a temporary
# folder, loopback only) scraping three agents, each in its own UTS
# namespace with its own SAN, on all three metrics paths with the shipped
# alert rules (their waiting times set to 0): every adapter port's series
# equal what adapterscan reports of the same SAN; when one host's target
# port on fabric B goes linkdown, the single-point-of-failure alert fires
# for exactly the LUNs left with one path (those of the single-port target
# on every host, and that target's LUNs on that host), naming host, LUN and
# devices, and pathview -r on sanscan's lines of the three hosts flags the
# same LUNs (before it too); when the port comes back, that host's alerts
# resolve.
#   e2e_prometheus.sh SRC_DIR BIN_DIR TMP_DIR
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
for t in prometheus curl jq unshare; do
    have $t || { echo "SKIP: $t is not installed"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the agents' host names need root (unshare -u)"; exit 77; }
unshare -u true 2>/dev/null || { echo "SKIP: no private UTS namespace (unshare -u)"; exit 77; }
work=$(mktemp -d "$(realpath "$tmp")/prometheus.XXXXXX") # absolute: Prometheus reads rule_files relative to its configuration
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
unset FCSIM_SAN FCSIM_LOG FCSIM_RANDOM
export LC_ALL=C
export LD_LIBRARY_PATH="$bin/../lib/fcsim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The SAN of host H (1 to 3): two adapter ports of its own on fabrics A and
# B, counters of its own; shared arrays: target 1 (two LUNs) and target 2
# with a port on each fabric, target 3 with one port on A. STATE is the
# state of target 1's port on B.
san() { # H STATE
    cat <<JSON
{"fabrics": [{"name": "A", "wwn": "100000051e0a0000"}, {"name": "B", "wwn": "100000051e0b0000"}],
 "adapters": [{"ports": [
   {"portWWN": "10000000c90001$(printf %02x "$1")", "fabric": "A", "mappings": "auto", "speed": "8G",
    "statistics": {"linkFailureCount": $1, "lossOfSyncCount": 1$1, "lossOfSignalCount": 2$1,
                   "primitiveSeqProtocolErrCount": 3$1, "invalidTxWordCount": 4$1, "invalidCRCCount": 5$1}},
   {"portWWN": "10000000c90002$(printf %02x "$1")", "fabric": "B", "mappings": "auto", "maxFrameSize": 1024,
    "statistics": {"linkFailureCount": 6$1, "invalidCRCCount": null}}]}],
 "targets": [
   {"ports": [{"portWWN": "500a000000000101", "fabric": "A"},
              {"portWWN": "500a000000000102", "fabric": "B", "portState": "$2"}],
    "luns": [{"lun": 0, "count": 2}]},
   {"ports": [{"portWWN": "500a000000000201", "fabric": "A"}, {"portWWN": "500a000000000202", "fabric": "B"}],
    "luns": [{"lun": 0}]},
   {"ports": [{"portWWN": "500a000000000301", "fabric": "A"}], "luns": [{"lun": 0}]}]}
JSON
}

ports=() targets=
for h in 1 2 3; do
    san $h online > "$work/h$h.json"
    port=$(free_port)
    unshare -u bash -c 'hostname "$1" && exec "$2/fcsim" -f "$3" -- "$2/quilld" -d -p "$4" -t 0' \
        _ "quillp$h" "$bin" "$work/h$h.json" "$port" </dev/null >/dev/null 2>&1 &
    pids+=($!)
    ports+=("$port")
    targets+="${targets:+, }'127.0.0.1:$port'"
done
for port in "${ports[@]}"; do
    ok=false
    for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && { ok=true; break; }; sleep 0.1; done
    check "agent on port $port starts" $ok || finish
done

# Prometheus: the shipped rules without their waiting times.
sed -E 's/^( *for:).*/\1 0s/' "$src/examples/prometheus/quill-rules.yml" > "$work/rules.yml"
cat > "$work/prometheus.yml" <<YML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files: ['$work/rules.yml']
scrape_configs:
  - job_name: quill
    static_configs: [{targets: [$targets]}]
  - job_name: quill_fabric
    metrics_path: /metrics/fabric
    static_configs: [{targets: [$targets]}]
  - job_name: quill_scsi
    metrics_path: /metrics/scsi
    static_configs: [{targets: [$targets]}]
YML
pport=$(free_port)
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$pport" --log.level=warn > "$work/prometheus.log" 2>&1 &
pids+=($!)
api=http://127.0.0.1:$pport/api/v1

# query PROMQL: one line per series, its labels as key=value words (sorted)
# then the value.
query() {
    curl -s --max-time 5 --data-urlencode "query=$1" "$api/query" |
        jq -r '.data.result[]? | ([.metric | to_entries[] | select(.key != "__name__") | "\(.key)=\(.value)"] | sort | join(" ")) + " " + .value[1]' |
        sort
}
# until_equal WHAT EXPECTED_FILE COMMAND...: polls (at most 30 s) until the
# command prints the expected lines.
until_equal() {
    local what=$1 expected=$2; shift 2
    for _ in $(seq 60); do
        "$@" > "$work/got" 2>/dev/null
        cmp -s "$work/got" "$expected" && { check "$what" true; return 0; }
        sleep 0.5
    done
    check "$what" false
    diff "$expected" "$work/got" | head -20
    return 1
}

up_targets() {
    curl -s --max-time 5 "$api/targets?state=active" |
        jq -r '.data.activeTargets[] | "\(.labels.job) \(.labels.instance) \(.health)"' | sort
}
for job in quill quill_fabric quill_scsi; do
    for port in "${ports[@]}"; do echo "$job 127.0.0.1:$port up"; done
done | sort > "$work/targets.expected"
start=$(date +%s)
until_equal "Prometheus scrapes the three paths of the three agents" "$work/targets.expected" up_targets ||
    { tail -5 "$work/prometheus.log"; finish; }
echo "targets up after $(( $(date +%s) - start )) s"

# --- Every adapter port's series: what adapterscan reports ----------------
# One line per port and value: instance=... port_wwn=... VALUE, per metric.
for i in 0 1 2; do
    h=$((i + 1))
    "$bin/fcsim" -f "$work/h$h.json" -- "$bin/adapterscan" 2>/dev/null |
        awk -v inst="127.0.0.1:${ports[$i]}" -v dir="$work" '
            function out(metric, value) { print "instance=" inst " job=quill port_wwn=" wwn " " value >> (dir "/tools." metric) }
            /^Port WWN:/ { wwn = $3 }
            /^Port State:/ { out("up", $3 == 2 ? 1 : 0) }
            /^Port Speed:/ { sub(/\(/, "", $4); out("speed", $4 * 125000000) }
            /^Port Max Frame Size:/ { out("frame", $5) }
            /^LinkFailureCount:/ { out("link", $2) }
            /^LossOfSyncCount:/ { out("sync", $2) }
            /^LossOfSignalCount:/ { out("signal", $2) }
            /^PrimitiveSeqProtocolErrCount:/ { out("prim", $2) }
            /^InvalidTxWordCount:/ { out("txword", $2) }
            /^InvalidCRCCount:/ { out("crc", $2) }'
done
for m in up:quill_fc_port_up speed:quill_fc_port_speed_bytes_per_second frame:quill_fc_port_max_frame_size_bytes \
    link:quill_fc_port_link_failures_total sync:quill_fc_port_loss_of_sync_total \
    signal:quill_fc_port_loss_of_signal_total prim:quill_fc_port_primitive_sequence_errors_total \
    txword:quill_fc_port_invalid_transmission_words_total crc:quill_fc_port_invalid_crc_total; do
    sort "$work/tools.${m%%:*}" > "$work/expected.${m%%:*}"
    check "${m#*:}: every port as adapterscan reports it" test -s "$work/expected.${m%%:*}"
    query "${m#*:}" > "$work/got.${m%%:*}"
    check "${m#*:}: Prometheus holds adapterscan's values" cmp -s "$work/expected.${m%%:*}" "$work/got.${m%%:*}" ||
        diff "$work/expected.${m%%:*}" "$work/got.${m%%:*}" | head -5
done
check "twelve counter series, the one not available left out" test "$(wc -l < "$work/got.crc")" -eq 3

# --- Lost redundancy: the alert fires for exactly the LUNs left with one path
# The LUNs behind a target port on host H, as unitscan reports them.
luns_behind() { # H TARGET_PORT
    "$bin/fcsim" -f "$work/h$1.json" -- "$bin/adapterscan" -b </dev/null 2>/dev/null |
        "$bin/fcsim" -f "$work/h$1.json" -- "$bin/targetscan" -i -b 2>/dev/null |
        "$bin/fcsim" -f "$work/h$1.json" -- "$bin/unitscan" -i -b 2>/dev/null |
        awk -F'[ ,]' -v t="$2" '$1 == "l" && $2 == t { print $3 }' | sort -u
}
# alert lines: host LUN reason
firing() {
    query 'ALERTS{alertname="QuillLunSinglePointOfFailure",alertstate="firing"}' |
        sed -E 's/.*devices=([^ ]*) .*host=([^ ]*) .*lun=([^ ]*) reason=(.*) severity=.*/\2 \3 \1 \4/' | sort
}
expected_alerts() { # extra lines on stdin
    { for h in 1 2 3; do luns_behind $h 500a000000000301 | sed "s/^/quillp$h /; s/\$/ \/dev\/sdd single path/"; done; cat; } | sort
}
expected_alerts < /dev/null > "$work/alerts.before"
check "the single-port target's LUN on each host" test "$(wc -l < "$work/alerts.before")" -eq 3
until_equal "before: the alert fires for the single-port target's LUNs only" "$work/alerts.before" firing || {
    curl -s "$api/rules" | jq -c '.data.groups[].rules[] | select(.name == "QuillLunSinglePointOfFailure") | {health, lastError}'
    query 'quill_lun_single_point_of_failure' | head -3
    tail -5 "$work/prometheus.log"
}

# The LUNs pathview -r flags on the three hosts (sanscan's lines), as
# firing() writes the alerts: host LUN devices verdict.
flagged_by_pathview() {
    local operands=()
    for port in "${ports[@]}"; do operands+=("127.0.0.1:$port"); done
    "$bin/sanscan" "${operands[@]}" 2>/dev/null | "$bin/pathview" -r -i 2>/dev/null |
        awk 'NR > 1 && $4 ~ /^[0-9]+$/ && $NF != "redundant" {
                 n = 4; while (n < NF && $(n + 1) ~ /^[0-9]+$/) n++   # the counts, then the verdict
                 v = $(n + 1); for (i = n + 2; i <= NF; i++) v = v " " $i; print $1, $2, $3, v }' | sort
}
flagged_by_pathview > "$work/pathview.before"
check "before: pathview -r flags the LUNs the alert names" cmp -s "$work/alerts.before" "$work/pathview.before" ||
    diff "$work/alerts.before" "$work/pathview.before" | head -5

san 2 linkdown > "$work/h2.new" && mv "$work/h2.new" "$work/h2.json"
luns_behind 2 500a000000000101 > "$work/lost"
check "target 1 has two LUNs" test "$(wc -l < "$work/lost")" -eq 2
# Their devices on host 2 ("auto" mappings: fabric A's port maps sda to
# sdd, B's sde to sdg), the path down included.
awk '{ print "quillp2 " $1 " /dev/sd" substr("ab", NR, 1) ",/dev/sd" substr("ef", NR, 1) " single path" }' "$work/lost" |
    expected_alerts > "$work/alerts.down"
start=$(date +%s)
until_equal "linkdown: the alert fires for target 1's LUNs on quillp2 too" "$work/alerts.down" firing
echo "fired within $(( $(date +%s) - start )) s"
check "quill_fc_target_up is 0 for the port down" test "$(query 'quill_fc_target_up == 0' | wc -l)" -eq 1
flagged_by_pathview > "$work/pathview.down"
check "linkdown: pathview -r flags the LUNs the alert names" cmp -s "$work/alerts.down" "$work/pathview.down" ||
    diff "$work/alerts.down" "$work/pathview.down" | head -5

san 2 online > "$work/h2.new" && mv "$work/h2.new" "$work/h2.json"
start=$(date +%s)
until_equal "back online: the alerts of quillp2's target 1 resolve" "$work/alerts.before" firing
echo "resolved within $(( $(date +%s) - start )) s"
finish
