#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UBSan) and runs each one on
# its seed corpus (tests/fuzz/corpus/<target>) for a bounded time.
#
#   fuzz/run.sh [build folder] [seconds per target]     (defaults: build-fuzz, 12)
#
# Inputs found during the run go to a scratch folder; the kept corpus only
# changes by hand. A crash leaves its input as <build>/crash-<target>-*: fix the
# bug, then add that input to the target's corpus folder.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-12}
TARGETS=(decoder command_args multistatus target_url asset_path)

cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

status=0
for target in "${TARGETS[@]}"; do
  scratch=$(mktemp -d)
  log="$BUILD/fuzz_$target.log"
  if "$BUILD/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$BUILD/crash-$target-" "$scratch" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz_$target: ${runs:-?} runs in ${SECONDS_EACH} s, ${cov:-cov: ?}, no crash"
  else
    echo "fuzz_$target: FAILED (see $log)"
    tail -n 40 "$log"
    status=1
  fi
  rm -rf "$scratch"
done
exit $status
