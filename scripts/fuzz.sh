#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for a
# bounded time on a scratch copy of its seed corpus. The build settings are the
# "fuzz" preset of CMakePresets.json and the targets those of fuzz/CMakeLists.txt.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     (default 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
if ((${#targets[@]} == 0)); then
  mapfile -t targets <build-fuzz/fuzz/targets.txt
  cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets
else
  cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
fi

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
