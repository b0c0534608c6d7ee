# Helpers shared by the packaging tests (sourced).
#   check MESSAGE COMMAND...   run COMMAND; on failure print FAIL, remember it
#                              and return 1
#   skip MESSAGE               print SKIP (a missing tool, not a failure)
#   finish                     exit 1 after any failure, 77 when everything
#                              was skipped, else 0
#   free_port                  a TCP port nothing listens on
#   agent_start FCSIM_DIR AGENT_DIR PORT [SAN]
#                              quilld -d under fcsim; waits until it answers
#   agent_stop                 SIGTERM, and its exit status in $agent_status
fails=0 checks=0 skips=0
check() {
    local what=$1; shift
    checks=$((checks + 1))
    if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); return 1; fi
}
skip() { echo "SKIP: $*"; skips=$((skips + 1)); }
finish() {
    echo "$((checks - fails)) passed, $fails failed, $skips skipped"
    [ "$fails" -eq 0 ] || exit 1
    [ "$checks" -gt 0 ] || exit 77
    exit 0
}
have() { command -v "$1" >/dev/null 2>&1; }

# A port in 12000-31999 that no socket uses as its local port (from
# /proc/net/tcp*): below the kernel's ephemeral range (32768 up), so no
# client connection takes it, and not only listeners rule a port out.
free_port() {
    local port hex
    for _ in $(seq 50); do
        port=$((12000 + RANDOM % 20000))
        hex=$(printf '%04X' "$port")
        if ! awk -v h=":$hex" 'substr($2, length($2) - 4) == h { f = 1 } END { exit !f }' \
                /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

agent_pid= agent_status=
agent_start() { # BIN_DIR (of fcsim) SBIN_DIR (of quilld) PORT [SAN]
    local bin=$1 sbin=$2 port=$3 san=${4:-}
    "$bin/fcsim" ${san:+-f "$san"} -- "$sbin/quilld" -d -p "$port" -t 0 </dev/null >/dev/null 2>&1 &
    agent_pid=$!
    for _ in $(seq 100); do
        if curl -s -o /dev/null "http://127.0.0.1:$port/"; then return 0; fi
        kill -0 "$agent_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
agent_stop() {
    [ -n "$agent_pid" ] || return 0
    kill -TERM "$agent_pid" 2>/dev/null
    wait "$agent_pid"
    agent_status=$?
    agent_pid=
}
