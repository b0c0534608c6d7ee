#!/usr/bin/env bash
# The agent's metrics paths end to end: promtool accepts every exposition
# (built-in and generated SANs), the default path sends no SCSI or CT
# request (fcsim's call log), unknown paths and parameters under /metrics
# get 400 and other URIs the existence answer as before, docs/protocol.md
# lists every metric written; the shipped Prometheus files pass promtool's
# checks and rule tests.
#   e2e_metrics.sh SRC_DIR BIN_DIR TMP_DIR
set -u
src=$1 bin=$2 tmp=$3
. "$src/tests/packaging/lib.sh"
work=$(mktemp -d "$tmp/metrics.XXXXXX")
trap 'agent_stop; rm -rf "$work"' EXIT
have promtool || { echo "SKIP: promtool (package prometheus) is not installed"; exit 77; }
have curl || { echo "SKIP: curl is not installed"; exit 77; }

ex=$src/examples/prometheus
check "prometheus.yml is a valid configuration" promtool check config "$ex/prometheus.yml"
check "quill-rules.yml passes promtool check rules" promtool check rules "$ex/quill-rules.yml"
check "quill-rules.yml passes its rule tests" promtool test rules "$ex/quill-rules.test.yml"

"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=4,switches=2 > "$work/gen.json"
for san in default gen; do
    file=; [ $san = gen ] && file=$work/gen.json
    port=$(free_port)
    export FCSIM_LOG=$work/$san.calls
    agent_start "$bin" "$bin" "$port" $file || { check "$san: agent starts" false; continue; }
    url=http://127.0.0.1:$port
    curl -s -D "$work/$san.head" "$url/metrics" > "$work/$san.default"
    check "$san: status line and content type" \
        cmp -s "$work/$san.head" <(printf 'HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n\r\n')
    check "$san: the default scrape sends no SCSI or CT request" \
        bash -c "! grep -E '^HBA_(Send|Scsi)' '$FCSIM_LOG'"
    check "$san: ... but reads the mappings" grep -q '^HBA_GetFcpTargetMappingV2 ' "$FCSIM_LOG"
    curl -s "$url/metrics?luns=all" > "$work/$san.all"
    curl -s "$url/metrics/fabric" > "$work/$san.fabric"
    curl -s "$url/metrics/scsi" > "$work/$san.scsi"
    for f in default all fabric scsi; do
        check "$san /metrics $f: promtool check metrics" promtool check metrics < "$work/$san.$f"
    done
    check "$san: the fabric path names switches" grep -q '^quill_fc_switch_info{' "$work/$san.fabric"
    check "$san: the SCSI path gives capacities" grep -q '^quill_lun_capacity_bytes{' "$work/$san.scsi"
    check "$san: luns=all writes at least as many LUNs" \
        test "$(grep -c '^quill_lun_info{' "$work/$san.all")" -ge "$(grep -c '^quill_lun_info{' "$work/$san.default")"
    unset FCSIM_LOG
    if [ $san = default ]; then
        for uri in "/metrics/" "/metrics/x" "/metrics?luns=some" "/metrics?debug=1" "/metrics/fabric?luns=all"; do
            curl -s -i "$url$uri" > "$work/refused"
            check "GET $uri: 400 and nothing else" \
                cmp -s "$work/refused" <(printf 'HTTP/1.0 400 Bad Request\r\n\r\n') || od -c "$work/refused" | head -3
        done
        curl -s "$url/" > "$work/root"
        for uri in /metricsx /Metrics /metric /other; do
            curl -s "$url$uri" > "$work/other"
            check "GET $uri: the existence answer, as for /" cmp -s "$work/root" "$work/other" ||
                diff "$work/root" "$work/other" | head -6
        done
        check "HEAD /metrics: 501 as any HEAD" bash -c \
            "curl -s -I '$url/metrics' | head -1 | grep -q '^HTTP/1.0 501 Not Supported'"
    fi
    agent_stop
done

# Every metric name the expositions write is documented.
cat "$work"/*.default "$work"/*.all "$work"/*.fabric "$work"/*.scsi 2>/dev/null |
    sed -n 's/^# TYPE \([a-z_]*\) .*/\1/p' | sort -u > "$work/names"
check "the expositions write metrics" test "$(wc -l < "$work/names")" -gt 30
while read -r name; do
    check "$name is in docs/protocol.md" grep -q "\`$name\`" "$src/docs/protocol.md"
done < "$work/names"
finish
