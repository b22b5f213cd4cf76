#!/usr/bin/env bash
# Several VELQ instances behind HAProxy over one PostgreSQL primary and its streaming
# replica, all on loopback in a temporary directory, every process stopped by its pid.
#
#   scripts/scale-out.sh [bench]   measures 1, 2 and 3 instances with wrk through HAProxy,
#                                  then restarts each instance under load (SIGTERM, start
#                                  again) and kills one (SIGKILL), and reports failures
#   scripts/scale-out.sh test      the bounded check the test suite runs: a rolling restart
#                                  under INSERT and SELECT load loses no request and stores
#                                  every reported INSERT exactly once; after a SIGKILL only
#                                  the requests in flight on that instance may fail; an
#                                  instance whose read-only keys read from the replica
#
#   VELQ_BINARY=build/velq   the binary to run (default build/velq, built if missing)
#   SCALE_DURATION=10        seconds per measured point (bench)
#
# HAProxy checks each instance's /ready (admin listener) every half second; a SIGTERM
# turns it to 503 a second before the instance stops accepting (SHUTDOWN_DELAY), so
# no connection is left in a listener that closes. HAProxy retries only a connection
# that never reached an instance (retry-on conn-failure), so no statement runs twice. It opens a
# new connection to an instance for each request (http-server-close): a kept-alive
# connection that an instance closes as it drains would otherwise race a new request.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
mode=${1:-bench}
[[ $mode == bench || $mode == test ]] || { echo "usage: $0 [bench|test]" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "scale-out: needs root (PostgreSQL runs as its own user)" >&2; exit 77; }

PG_BIN=/usr/lib/postgresql/15/bin
KEY=scale-out-key-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
DB_USER=velq
DB_PASSWORD=scale-out-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
READER_KEY=scale-out-reader-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
READER_PASSWORD=scale-out-reader-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
duration=${SCALE_DURATION:-10}
binary=${VELQ_BINARY:-$repo/build/velq}
if [[ ! -x $binary ]]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
[[ $mode == test ]] || bash scripts/setup-bench.sh >/dev/null

log() { printf 'scale-out: %s %s\n' "$(date +%s.%3N)" "$*" >&2; }
die() { log "$*"; exit 1; }

work=$(mktemp -d /tmp/velq-scale.XXXXXX)
chmod 755 "$work"
declare -A velq_pid=()
haproxy_pid=""
load_pid=""

as_postgres() { (cd / && runuser -u postgres -- "$@"); }

cleanup() {
  local status=$? pid
  trap - EXIT INT TERM
  for pid in "${velq_pid[@]}" $load_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  [[ -n $haproxy_pid ]] && kill -TERM "$haproxy_pid" 2>/dev/null || true
  for data in "$work/replica" "$work/primary"; do
    [[ -f $data/postmaster.pid ]] && as_postgres "$PG_BIN/pg_ctl" -D "$data" -w -t 30 stop -m immediate >/dev/null 2>&1 || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT INT TERM

# Below the range of outgoing ports: a restarted instance takes its port again (free_port.py).
free_port() { python3 "$repo/scripts/free_port.py" "$@"; }  # [count]

wait_port() {  # port seconds
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# --- PostgreSQL: a primary and a streaming replica ---------------------------------

pg_init_primary() {
  local data=$work/primary
  mkdir -p "$data" "$work/run" "$work/pglog"
  chown postgres:postgres "$data" "$work/run" "$work/pglog"
  chmod 700 "$data"
  as_postgres "$PG_BIN/initdb" -D "$data" -U postgres -E UTF8 --no-locale \
    --auth-local=trust --auth-host=scram-sha-256 >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; die "initdb failed"; }
  cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $pg_port
unix_socket_directories = '$work/run'
wal_level = replica
max_wal_senders = 4
max_connections = 200
fsync = off
synchronous_commit = off
EOF
  echo "host replication replicator 127.0.0.1/32 scram-sha-256" >>"$data/pg_hba.conf"
  as_postgres "$PG_BIN/pg_ctl" -D "$data" -l "$work/pglog/primary.log" -w -t 60 start >/dev/null || { cat "$work/pglog/primary.log"; die "primary did not start"; }
  "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$work/run" -p "$pg_port" -U postgres -d postgres \
    -c "CREATE ROLE $DB_USER LOGIN PASSWORD '$DB_PASSWORD'" \
    -c "CREATE ROLE replicator REPLICATION LOGIN PASSWORD '$DB_PASSWORD'" \
    -c "CREATE ROLE velq_reader LOGIN PASSWORD '$READER_PASSWORD'" \
    -c "CREATE DATABASE velq OWNER $DB_USER" >/dev/null
}

pg_start_replica() {
  local data=$work/replica
  mkdir -p "$data"
  chown postgres:postgres "$data"
  chmod 700 "$data"
  as_postgres env PGPASSWORD="$DB_PASSWORD" "$PG_BIN/pg_basebackup" -h 127.0.0.1 -p "$pg_port" -U replicator \
    -D "$data" -R -X stream --checkpoint=fast >"$work/basebackup.log" 2>&1 || { cat "$work/basebackup.log"; die "pg_basebackup failed"; }
  cat >>"$data/postgresql.conf" <<EOF
port = $replica_port
hot_standby = on
EOF
  as_postgres "$PG_BIN/pg_ctl" -D "$data" -l "$work/pglog/replica.log" -w -t 60 start >/dev/null || { cat "$work/pglog/replica.log"; die "replica did not start"; }
}

psql_on() {  # port sql
  "$PG_BIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 -h "$work/run" -p "$1" -U postgres -d velq -c "$2"
}

# --- VELQ instances -------------------------------------------------------------

start_velq() {  # name port [more settings...]
  local name=$1 port=$2 dir=$work/$1
  mkdir -p "$dir"
  (cd "$dir" && exec env -i PATH=/usr/bin:/bin SERVER_HOST=127.0.0.1 "SERVER_PORT=$port" "API_KEYS=$KEY" \
    DB_DRIVER=postgres DB_HOST=127.0.0.1 "DB_PORT=$pg_port" DB_DATABASE=velq "DB_USERNAME=$DB_USER" \
    "DB_PASSWORD=$DB_PASSWORD" "${@:3}" "$binary" </dev/null >>"$dir/velq.log" 2>&1) &
  velq_pid[$name]=$!
  wait_port "$port" 20 || { cat "$dir/velq.log"; die "$name did not start"; }
}

# One of the instances behind HAProxy: its checks ask /ready on the admin listener,
# which a SIGTERM turns to 503 for SHUTDOWN_DELAY while the instance still serves, so
# that HAProxy has stopped sending it connections when it stops accepting them.
shutdown_delay=1000
start_instance() {  # number
  start_velq "velq$1" "${velq_port[$1]}" "ADMIN_ADDRESS=127.0.0.1:${admin_port[$1]}" "SHUTDOWN_DELAY=$shutdown_delay"
}

stopped_status=0
stop_velq() {  # name signal; sets stopped_status to the exit status
  local name=$1 signal=$2 pid=${velq_pid[$1]}
  stopped_status=0
  kill "-$signal" "$pid"
  wait "$pid" || stopped_status=$?
  unset "velq_pid[$name]"
}

# --- HAProxy --------------------------------------------------------------------

start_haproxy() {  # number of instances
  [[ -n $haproxy_pid ]] && { kill -TERM "$haproxy_pid"; wait "$haproxy_pid" 2>/dev/null || true; haproxy_pid=""; }
  local config=$work/haproxy.cfg i
  # The test logs every request (when it ended, its instance, status and how it
  # ended), to show what happened to one that failed; the measurements log nothing.
  local log_global="" log_defaults=""
  if [[ $mode == test ]]; then
    log_global="log stderr format raw local0"
    log_defaults=$'log global\n    option httplog\n    log-format "%Ts.%ms %Ta %ci:%cp %b/%s %ST %tsc %rc %{+Q}r"'
  fi
  cat >"$config" <<EOF
global
    maxconn 4096
    $log_global
defaults
    mode http
    $log_defaults
    timeout connect 2s
    timeout client 60s
    timeout server 60s
    retries 3
    retry-on conn-failure
    option redispatch 1
    option http-server-close
frontend velq
    bind 127.0.0.1:$front_port
    default_backend instances
backend instances
    balance roundrobin
    option httpchk GET /ready
    http-check expect status 200
    default-server check inter 500ms fall 1 rise 1
EOF
  for ((i = 1; i <= $1; i++)); do
    echo "    server velq$i 127.0.0.1:${velq_port[$i]} check port ${admin_port[$i]}" >>"$config"
  done
  haproxy -c -q -f "$config" || die "HAProxy refused its configuration"
  haproxy -db -f "$config" >"$work/haproxy.log" 2>&1 &
  haproxy_pid=$!
  wait_port "$front_port" 10 || { cat "$work/haproxy.log"; die "HAProxy did not start"; }
  sleep 1  # the first health checks
}

# --- the run ------------------------------------------------------------------

# Chosen together: ports chosen one at a time may repeat, and a server started on a
# port another holds exits at once, while the port still answers.
mapfile -t ports < <(free_port 9)
pg_port=${ports[0]}
replica_port=${ports[1]}
front_port=${ports[2]}
declare -A velq_port=([1]=${ports[3]} [2]=${ports[4]} [3]=${ports[5]})
declare -A admin_port=([1]=${ports[6]} [2]=${ports[7]} [3]=${ports[8]})

log "PostgreSQL primary on $pg_port, replica on $replica_port"
pg_init_primary
pg_start_replica
for i in 1 2 3; do start_instance "$i"; done
start_haproxy 3
psql_on "$pg_port" "CREATE TABLE scale_rows (id bigint NOT NULL, note text)" >/dev/null
psql_on "$pg_port" "ALTER TABLE scale_rows OWNER TO $DB_USER" >/dev/null
psql_on "$pg_port" "GRANT SELECT ON scale_rows TO velq_reader" >/dev/null

restart_each() {  # prints one line per step; returns non-zero when a drain did not end with 0
  local i ok=0
  for i in 1 2 3; do
    stop_velq "velq$i" TERM
    log "velq$i: SIGTERM, exited with $stopped_status; starting it again"
    if [[ $stopped_status != 0 ]]; then
      ok=1
      log "velq$i's log:"
      tail -n 40 "$work/velq$i/velq.log" >&2
    fi
    start_instance "$i"
    sleep 1.5  # HAProxy's checks see it up again before the next goes
  done
  return $ok
}

# An instance whose read-only keys read from the replica: their reads see the
# replica's rows, their writes are refused, and the read-write key stays on the primary.
check_reads_from_replica() {
  local port body
  port=$(free_port)
  start_velq reader "$port" "API_KEYS_READ_ONLY=$READER_KEY" DB_READ_ONLY_USERNAME=velq_reader \
    "DB_READ_ONLY_PASSWORD=$READER_PASSWORD" DB_READ_ONLY_HOST=127.0.0.1 "DB_READ_ONLY_PORT=$replica_port"
  ask() {  # key sql
    curl -sS -H "Authorization: Bearer $1" --data-urlencode "sql=$2" "http://127.0.0.1:$port/query"
  }
  rows() { printf '{"status":"success","message":"Query successful","data":{"rows":%s}}' "$1"; }
  expect() {  # what body
    [[ $2 == "$3" ]] || die "read-only keys on the replica: $1: expected $3, got $2"
  }
  expect "the reader's server" "$(ask "$READER_KEY" "SELECT pg_is_in_recovery() AS replica")" "$(rows '[{"replica":true}]')"
  expect "the main key's server" "$(ask "$KEY" "SELECT pg_is_in_recovery() AS replica")" "$(rows '[{"replica":false}]')"
  expect "rows read on the replica" "$(ask "$READER_KEY" "SELECT count(*) AS n FROM scale_rows")" \
    "$(rows "[{\"n\":\"$(psql_on "$pg_port" "SELECT count(*) FROM scale_rows")\"}]")"
  body=$(ask "$READER_KEY" "INSERT INTO scale_rows VALUES (-1, 'from a reader')")
  [[ $body == *read-only* ]] || die "read-only keys on the replica: a write was not refused: $body"
  [[ $(psql_on "$pg_port" "SELECT count(*) FROM scale_rows WHERE id = -1") == 0 ]] || die "a reader's write was stored"
  stop_velq reader TERM
  log "read-only keys read from the replica"
}

if [[ $mode == test ]]; then
  load_log=$work/load.jsonl
  python3 "$repo/scripts/scale_out_load.py" run "127.0.0.1:$front_port" "$KEY" "$load_log" 8 &
  load_pid=$!
  sleep 2
  restart_each || die "an instance did not drain cleanly"
  sleep 1
  kill_at=$(python3 -c 'import time; print(time.time())')
  stop_velq velq2 KILL
  log "velq2: SIGKILL (exit status $stopped_status); starting it again"
  killed_until=$(python3 -c 'import time; print(time.time())')
  start_instance 2
  sleep 3
  kill -TERM "$load_pid"
  wait "$load_pid" || true
  psql_on "$pg_port" "COPY (SELECT id FROM scale_rows) TO STDOUT" >"$work/stored.txt"
  python3 "$repo/scripts/scale_out_load.py" check "$load_log" "$work/stored.txt" "$kill_at" "$killed_until" \
    "$work/haproxy.log"
  # The replica follows the primary.
  for _ in $(seq 50); do
    [[ $(psql_on "$replica_port" "SELECT count(*) FROM scale_rows") == $(psql_on "$pg_port" "SELECT count(*) FROM scale_rows") ]] && break
    sleep 0.2
  done
  [[ $(psql_on "$replica_port" "SELECT count(*) FROM scale_rows") == $(psql_on "$pg_port" "SELECT count(*) FROM scale_rows") ]] \
    || die "the replica did not catch up with the primary"
  check_reads_from_replica
  log "test passed"
  exit 0
fi

# bench: throughput through HAProxy for 1, 2 and 3 instances, then restarts under load.
target="/query?sql=SELECT%201"
point() {  # label url -> "label | req/s | p99 | errors"
  local out rate p99 errors
  out=$(wrk -t2 -c32 -d"${duration}s" --latency -H "Authorization: Bearer $KEY" "$2" 2>&1)
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx/ {s = $NF} /Socket errors/ {gsub(",", ""); c = $4 + $6 + $8; t = $10}
                END {print s + c + t " (" s + 0 " non-2xx, " c + 0 " socket, " t + 0 " over 2 s)"}' <<<"$out")
  printf '| %s | %s | %s | %s |\n' "$1" "$rate" "$p99" "$errors"
}
{
  echo "| setup (wrk -t2 -c32, ${duration} s, GET $target) | req/s | p99 | errors |"
  echo "|---|--:|--:|--:|"
  point "one instance, direct" "http://127.0.0.1:${velq_port[1]}$target"
  for n in 1 2 3; do
    start_haproxy "$n"
    point "HAProxy, $n instance(s)" "http://127.0.0.1:$front_port$target"
  done
} >"$work/report.md"  # not a pipe: start_haproxy must set haproxy_pid in this shell, for the cleanup
cat "$work/report.md"

log "rolling restart and a SIGKILL under load"
wrk -t2 -c32 -d"$((duration + 12))s" -H "Authorization: Bearer $KEY" "http://127.0.0.1:$front_port$target" >"$work/restart-wrk.txt" 2>&1 &
wrk_pid=$!
sleep 2
restart_each || log "an instance did not drain cleanly"
stop_velq velq3 KILL
start_instance 3
wait "$wrk_pid" || true
cat "$work/restart-wrk.txt"
