#!/usr/bin/env bash
# The Prometheus node exporter as a second, independent reader of the
# simulated kernel: run unmodified inside fcsim --kernel (the network
# namespace is shared, so it is scraped from outside), its Fibre Channel
# collector must succeed and every node_fibrechannel_* value must equal
# what our library reports for the same port (tests/kernel/ne_compare.cpp),
# on the default SAN and a generated one. Nothing is written into the fake
# tree.
#   test_node_exporter.sh BUILD_DIR TMP_DIR
set -u
build=$1 tmp=$2
bin=$build/bin
exporter=$(command -v prometheus-node-exporter)
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the simulated kernel needs root and unshare -m"
    exit 77
fi
if [ -z "$exporter" ]; then
    echo "FAIL: prometheus-node-exporter is not installed (scripts/setup installs it)"
    exit 1
fi
work=$(mktemp -d "$tmp/node_exporter.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail=0

"$bin/fcsim" --default > "$work/default.json"
"$bin/fcsim" --generate adapters=2,ports=2,targets=3,luns=2,switches=2 > "$work/generated.json"
for san in default generated; do
    port=$("$build/tests/ne_compare" freeport)
    "$bin/fcsim" --kernel -f "$work/$san.json" -- "$exporter" --path.sysfs=/sys \
        --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.fibrechannel \
        > "$work/$san.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$port/metrics" > "$work/$san.metrics" 2>/dev/null && break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    if ! grep -q '^node_fibrechannel_info' "$work/$san.metrics" 2>/dev/null; then
        echo "FAIL: $san: no Fibre Channel metrics scraped"; cat "$work/$san.log"; fail=1; continue
    fi
    if ! "$bin/fcsim" --kernel -f "$work/$san.json" -- "$build/tests/ne_compare" "$work/$san.metrics" \
        > "$work/$san.cmp" 2>&1; then
        echo "FAIL: $san: the exporter and the library differ"; cat "$work/$san.cmp"; fail=1
    fi
    echo "$san: $(tail -n 1 "$work/$san.cmp")"
done
exit $fail
