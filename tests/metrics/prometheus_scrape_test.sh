#!/usr/bin/env bash
# A real Prometheus server scrapes a velq's admin listener, and its query API
# answers with a value for the request counter. Everything runs on loopback in a
# temporary directory and is stopped by its own pid.
#
#   tests/metrics/prometheus_scrape_test.sh VELQ_BINARY
#
# Exit status 77 (skipped) when the prometheus package is not installed.
set -euo pipefail

velq_binary=$(realpath "${1:?usage: $0 VELQ_BINARY}")
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
prometheus=/usr/bin/prometheus
[[ -x $prometheus ]] || { echo "prometheus-scrape: $prometheus is missing (scripts/setup.sh)" >&2; exit 77; }

log() { printf 'prometheus-scrape: %s\n' "$*" >&2; }

# Polls a condition every 0.2 s until it holds or the seconds run out.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

dir=$(mktemp -d /tmp/velq-prometheus.XXXXXX)
pids=()
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if ((status != 0)); then
        for file in "$dir"/*.log; do [[ -f $file ]] && { log "--- $file"; tail -n 30 "$file" >&2; }; done
    fi
    rm -rf "$dir"
    exit "$status"
}
trap cleanup EXIT INT TERM

# Three distinct ports, chosen together.
{ read -r main_port; read -r admin_port; read -r prometheus_port; } < <(python3 "$scripts/free_port.py" 3)

(cd "$dir" && exec env -i PATH=/usr/bin:/bin SERVER_HOST=127.0.0.1 SERVER_PORT="$main_port" API_KEYS=scrape-key \
    DB_DRIVER=sqlite DB_DATABASE=velq.db ADMIN_ADDRESS="127.0.0.1:$admin_port" "$velq_binary" >velq.log 2>&1) &
pids+=($!)
wait_for 20 curl -sf -o /dev/null "http://127.0.0.1:$admin_port/ready" || { log "velq did not start"; exit 1; }
curl -sf -o /dev/null "http://127.0.0.1:$main_port/health"
curl -sf -o /dev/null -H 'Authorization: Bearer scrape-key' "http://127.0.0.1:$main_port/query?sql=SELECT%201"

cat >"$dir/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: velq
    static_configs:
      - targets: ["127.0.0.1:$admin_port"]
YAML
"$prometheus" --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" --log.level=warn >"$dir/prometheus.log" 2>&1 &
pids+=($!)

# The counter has been scraped once the query API returns a sample for it.
query="http://127.0.0.1:$prometheus_port/api/v1/query?query=sum(velq_http_requests_total%7Bjob%3D%22velq%22%7D)"
has_value() {
    curl -sf "$query" 2>/dev/null | python3 -c '
import json, sys
reply = json.load(sys.stdin)
result = reply["data"]["result"]
sys.exit(0 if reply["status"] == "success" and result and float(result[0]["value"][1]) >= 2 else 1)' 2>/dev/null
}
wait_for 120 has_value || { log "Prometheus never returned the request counter"; curl -s "$query" >&2 || true; exit 1; }
up="http://127.0.0.1:$prometheus_port/api/v1/query?query=up%7Bjob%3D%22velq%22%7D"
curl -sf "$up" | python3 -c '
import json, sys
result = json.load(sys.stdin)["data"]["result"]
sys.exit(0 if result and result[0]["value"][1] == "1" else 1)' || { log "the scrape target is not up"; exit 1; }
log "ok: $(curl -sf "$query")"
