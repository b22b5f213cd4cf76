#!/usr/bin/env bash
# Installs what is missing, builds, starts throw-away PostgreSQL and MariaDB servers
# on loopback, runs every test through CTest, and stops the servers again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

dbdir=$(mktemp -d /tmp/velq-testdb.XXXXXX)
cleanup() {
  bash scripts/testdb.sh stop "$dbdir" || true
  rm -rf "$dbdir"
}
trap cleanup EXIT
bash scripts/testdb.sh start "$dbdir"
set -a
# shellcheck disable=SC1091
. "$dbdir/env"
set +a

ctest --test-dir build --output-on-failure --timeout 900 -j2
