#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for a
# bounded time on a scratch copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     (default 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(dotenv_fuzz query_string_fuzz multipart_fuzz json_writer_fuzz float_text_fuzz
           sqlite_time_fuzz target_fuzz bearer_token_fuzz request_parser_fuzz)
fi

bash scripts/setup.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQ_BUILD_TESTS=OFF -DVELQ_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d /tmp/velq-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failed=0
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  # New inputs go to the scratch folder; the committed seeds are only read.
  if build-fuzz/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$scratch/$target-" "$scratch/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $target ok, $runs runs in ${seconds}s"
  else
    failed=1
    echo "fuzz: $target FAILED"
    tail -40 "$log"
    for artifact in "$scratch/$target"-*; do
      [[ -e $artifact ]] && { mkdir -p fuzz/findings; cp "$artifact" fuzz/findings/; echo "fuzz: kept $artifact in fuzz/findings/"; }
    done
  fi
done
exit $failed
