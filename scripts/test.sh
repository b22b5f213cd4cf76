#!/usr/bin/env bash
# Installs what is missing, builds, starts throw-away PostgreSQL and MariaDB servers
# on loopback, and runs every test through CTest: the Release build, then the whole
# suite again under AddressSanitizer + UndefinedBehaviorSanitizer, then a short run of
# every fuzz target. The servers are stopped again, also on failure.
#
#   VELQ_SKIP_SANITIZERS=1   skip the sanitizer build and run
#   VELQ_FUZZ_SECONDS=N      seconds per fuzz target (default 5; 0 skips fuzzing)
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

echo "== tests (Release)"
ctest --test-dir build --output-on-failure --timeout 900 -j2

if [[ ${VELQ_SKIP_SANITIZERS:-0} != 1 ]]; then
  echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake --preset asan >/dev/null
  cmake --build build-asan -j"$(nproc)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --timeout 900 -j2
fi

fuzz_seconds=${VELQ_FUZZ_SECONDS:-5}
if [[ $fuzz_seconds != 0 ]]; then
  echo "== fuzz smoke (${fuzz_seconds}s per target)"
  bash scripts/fuzz.sh "$fuzz_seconds"
fi
