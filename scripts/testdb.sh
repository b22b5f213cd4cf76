#!/usr/bin/env bash
# Starts and stops throw-away PostgreSQL 15 and MariaDB servers for the server tests.
#
#   scripts/testdb.sh start DIR   # servers on free 127.0.0.1 ports, settings in DIR/env
#   . DIR/env                     # exports VELQ_TEST_PG_* and VELQ_TEST_MYSQL_*
#   scripts/testdb.sh stop DIR    # stops both by their own pids and removes DIR
#
# VELQ_TEST_SERVER_LOCK guards both servers: tests that restart one of them (with
# VELQ_TEST_PG_CTL or VELQ_TEST_MYSQL_COMMAND) hold it exclusively, every other test
# of either server shared, so parallel test processes never see a restart.
#
# Everything lives below DIR; the system's own clusters and sockets are never touched.
set -euo pipefail

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PG_BIN=/usr/lib/postgresql/15/bin
MARKER=.velq-testdb
DATABASE=velq_test
USER_NAME=velq
# A user granted only reading, for the read-only keys' pool.
READER_NAME=velq_reader
READER_PASSWORD="r3ad\$only pass"
# Characters that break key=value and URL-like connection strings, to prove the
# drivers pass every setting separately.
PASSWORD="p@ss w:rd/?'x"
WAIT_SECONDS=60

log() { printf 'testdb: %s\n' "$*" >&2; }
die() { log "$*"; exit 1; }

usage() { die "usage: $0 start|stop DIR"; }

# A port nobody listens on, below the range of outgoing ports (free_port.py).
free_port() { python3 "$SCRIPTS/free_port.py" "$@"; }  # [count]

sql_quote() { printf "'%s'" "${1//\'/\'\'}"; }

as_postgres() { (cd / && runuser -u postgres -- "$@"); }

# --- PostgreSQL -------------------------------------------------------------

pg_start() {
    local dir=$1 port=$2
    local data=$dir/pg/data run=$dir/pg/run log=$dir/pg/server.log
    mkdir -p "$data" "$run"
    chown -R postgres:postgres "$dir/pg"
    chmod 700 "$data"

    as_postgres "$PG_BIN/initdb" -D "$data" -U postgres -E UTF8 --no-locale \
        --auth-local=trust --auth-host=scram-sha-256 >"$dir/pg/initdb.log" 2>&1 \
        || { cat "$dir/pg/initdb.log" >&2; return 1; }
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$run'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
    as_postgres "$PG_BIN/pg_ctl" -D "$data" -l "$log" -w -t "$WAIT_SECONDS" start >/dev/null \
        || { cat "$log" >&2; return 1; }

    local i
    for ((i = 0; i < WAIT_SECONDS * 2; i++)); do
        "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$port" && break
        sleep 0.5
    done
    "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$port" || die "PostgreSQL did not get ready"

    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$run" -p "$port" -U postgres -d postgres \
        -c "CREATE ROLE $USER_NAME LOGIN PASSWORD $(sql_quote "$PASSWORD")" \
        -c "CREATE ROLE $READER_NAME LOGIN PASSWORD $(sql_quote "$READER_PASSWORD")" \
        -c "CREATE DATABASE $DATABASE OWNER $USER_NAME" >/dev/null
    # Whatever the main user creates, the reader may read and nothing else.
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$run" -p "$port" -U postgres -d "$DATABASE" \
        -c "ALTER DEFAULT PRIVILEGES FOR ROLE $USER_NAME IN SCHEMA public GRANT SELECT ON TABLES TO $READER_NAME" \
        >/dev/null
}

pg_stop() {
    local dir=$1
    local data=$dir/pg/data
    [[ -f $data/postmaster.pid ]] || return 0
    if ! as_postgres "$PG_BIN/pg_ctl" -D "$data" -w -t "$WAIT_SECONDS" stop -m fast >/dev/null 2>&1; then
        local pid
        pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null || true)
        [[ $pid =~ ^[0-9]+$ ]] && stop_pid "$pid" postgres
    fi
}

# --- MariaDB ----------------------------------------------------------------

mysql_command() {
    local dir=$1 port=$2
    printf '%q ' /usr/sbin/mariadbd --no-defaults --user=mysql \
        "--datadir=$dir/mysql/data" --bind-address=127.0.0.1 "--port=$port" \
        "--socket=$dir/mysql/mysql.sock" "--pid-file=$dir/mysql/mariadbd.pid" \
        "--log-error=$dir/mysql/error.log" "--tmpdir=$dir/mysql/tmp" \
        --skip-name-resolve --innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0
}

mysql_start() {
    local dir=$1 port=$2
    local data=$dir/mysql/data sock=$dir/mysql/mysql.sock
    mkdir -p "$data" "$dir/mysql/tmp"
    chown -R mysql:mysql "$dir/mysql"

    mariadb-install-db --no-defaults --user=mysql --datadir="$data" --skip-test-db \
        >"$dir/mysql/install.log" 2>&1 || { cat "$dir/mysql/install.log" >&2; return 1; }

    local command
    command=$(mysql_command "$dir" "$port")
    # Detached from our stdout/stderr so callers' pipes close when this script ends.
    (cd / && eval "exec $command" </dev/null >>"$dir/mysql/stdout.log" 2>&1) &
    echo $! >"$dir/mysql/launcher.pid"

    local i
    for ((i = 0; i < WAIT_SECONDS * 2; i++)); do
        mariadb-admin --no-defaults --socket="$sock" -u root ping >/dev/null 2>&1 && break
        kill -0 "$(cat "$dir/mysql/launcher.pid")" 2>/dev/null || break
        sleep 0.5
    done
    mariadb-admin --no-defaults --socket="$sock" -u root ping >/dev/null 2>&1 \
        || { cat "$dir/mysql/error.log" >&2 2>/dev/null || true; die "MariaDB did not get ready"; }

    local password
    password=$(sql_quote "$PASSWORD")
    mariadb --no-defaults --socket="$sock" -u root <<EOF
CREATE DATABASE $DATABASE CHARACTER SET utf8mb4;
CREATE USER '$USER_NAME'@'127.0.0.1' IDENTIFIED BY $password;
CREATE USER '$USER_NAME'@'localhost' IDENTIFIED BY $password;
GRANT ALL PRIVILEGES ON $DATABASE.* TO '$USER_NAME'@'127.0.0.1';
GRANT ALL PRIVILEGES ON $DATABASE.* TO '$USER_NAME'@'localhost';
CREATE USER '$READER_NAME'@'127.0.0.1' IDENTIFIED BY $(sql_quote "$READER_PASSWORD");
GRANT SELECT ON $DATABASE.* TO '$READER_NAME'@'127.0.0.1';
EOF
}

mysql_stop() {
    local dir=$1 file pid
    # The pid file names the current server even after a test restarted it.
    for file in "$dir/mysql/mariadbd.pid" "$dir/mysql/launcher.pid"; do
        [[ -f $file ]] || continue
        pid=$(cat "$file" 2>/dev/null || true)
        [[ $pid =~ ^[0-9]+$ ]] && stop_pid "$pid" mariadbd
    done
    return 0
}

# Ends pid only while it is still the named program, waiting a bounded time.
stop_pid() {
    local pid=$1 name=$2 i
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" == "$name" ]] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < WAIT_SECONDS * 2; i++)); do
        [[ -d /proc/$pid ]] || return 0
        sleep 0.5
    done
    log "pid $pid did not stop in ${WAIT_SECONDS}s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
}

# --- commands ---------------------------------------------------------------

write_env() {
    local dir=$1 pg_port=$2 mysql_port=$3
    local pg_ctl
    pg_ctl=$(printf '%q ' runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$dir/pg/data" \
        -l "$dir/pg/server.log" -w -t "$WAIT_SECONDS")
    {
        printf 'export %s=%q\n' \
            VELQ_TEST_PG_HOST 127.0.0.1 \
            VELQ_TEST_PG_PORT "$pg_port" \
            VELQ_TEST_PG_DATABASE "$DATABASE" \
            VELQ_TEST_PG_USER "$USER_NAME" \
            VELQ_TEST_PG_PASSWORD "$PASSWORD" \
            VELQ_TEST_PG_READER_USER "$READER_NAME" \
            VELQ_TEST_PG_READER_PASSWORD "$READER_PASSWORD" \
            VELQ_TEST_PG_DATA "$dir/pg/data" \
            VELQ_TEST_PG_PID_FILE "$dir/pg/data/postmaster.pid" \
            VELQ_TEST_PG_CTL "$pg_ctl" \
            VELQ_TEST_SERVER_LOCK "$dir/server-restart.lock" \
            VELQ_TEST_MYSQL_HOST 127.0.0.1 \
            VELQ_TEST_MYSQL_PORT "$mysql_port" \
            VELQ_TEST_MYSQL_DATABASE "$DATABASE" \
            VELQ_TEST_MYSQL_USER "$USER_NAME" \
            VELQ_TEST_MYSQL_PASSWORD "$PASSWORD" \
            VELQ_TEST_MYSQL_READER_USER "$READER_NAME" \
            VELQ_TEST_MYSQL_READER_PASSWORD "$READER_PASSWORD" \
            VELQ_TEST_MYSQL_DATA "$dir/mysql/data" \
            VELQ_TEST_MYSQL_PID_FILE "$dir/mysql/mariadbd.pid" \
            VELQ_TEST_MYSQL_COMMAND "$(mysql_command "$dir" "$mysql_port")"
    } >"$dir/env"
}

cmd_start() {
    local dir=$1
    # mariadb-install-db cannot handle blanks in its data directory.
    [[ $dir != *[[:space:]]* ]] || die "DIR must not contain white space: $dir"
    if [[ -e $dir ]]; then
        if [[ -f $dir/$MARKER ]]; then
            cmd_stop "$dir"
        elif [[ -n "$(ls -A "$dir" 2>/dev/null)" ]]; then
            die "$dir exists and is not empty"
        fi
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    touch "$dir/$MARKER"
    chmod 755 "$dir"  # the server users must reach their data below it

    # A failed start leaves nothing running behind.
    trap "log 'start failed; stopping what was started'; cmd_stop $(printf %q "$dir")" EXIT
    local pg_port mysql_port
    { read -r pg_port; read -r mysql_port; } < <(free_port 2)
    pg_start "$dir" "$pg_port"
    mysql_start "$dir" "$mysql_port"
    write_env "$dir" "$pg_port" "$mysql_port"
    trap - EXIT
    log "PostgreSQL on 127.0.0.1:$pg_port, MariaDB on 127.0.0.1:$mysql_port; settings in $dir/env"
}

cmd_stop() {
    local dir=$1
    [[ -d $dir ]] || return 0
    [[ -f $dir/$MARKER ]] || die "$dir was not made by $0; not touching it"
    pg_stop "$dir"
    mysql_stop "$dir"
    rm -rf -- "$dir"
}

(($# == 2)) || usage
[[ $(id -u) -eq 0 ]] || die "must run as root (servers run as users postgres and mysql)"
case $1 in
    start) cmd_start "$2" ;;
    stop) cmd_stop "$2" ;;
    *) usage ;;
esac
