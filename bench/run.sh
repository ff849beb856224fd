#!/usr/bin/env bash
# Every benchmark, then one table of their figures: ours, the peer's in the same run,
# the ratio, the goal and whether it was met. CPU-heavy and long (about 15 minutes):
# run it once, on a machine as quiet as you can get; the load average is printed with it.
# Usage: bench/run.sh [path/to/orvalin]   (default: build/orvalin; the scan, the library and the drive
#        need the page's test build, ORVALIN_TEST_HOOKS=1 bash scripts/build.sh, and the
#        drive the stand-ins' packages, which scripts/build.sh installs)
# One benchmark alone: bench/stream/run.sh, bench/shell/run.sh, bench/scan/run.sh,
# bench/library/run.sh, or this script with ONLY set to some of
# "engine stream drive startup scan library".
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$(realpath "${1:-build/orvalin}")
bash scripts/install-deps.sh --bench
D=$(mktemp -d /tmp/orvalin-bench.XXXXXX)
export D
# shellcheck source=scripts/lib/services.sh
source scripts/lib/services.sh
trap 'services_down; rm -rf "$D"' EXIT
audio_up

load() { cut -d' ' -f1-3 /proc/loadavg; }
run() {  # name, command...: the benchmark's own output goes by as it runs
  local name=$1
  shift
  [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]] && return 0
  echo "== $name (load average $(load))"
  "$@" 2>&1 | tee -a "$D/all.log" || echo "== $name failed"
}

START_LOAD=$(load)
run engine python3 bench/engine_vs_mpv.py "$BIN"
run stream python3 bench/stream/first_sound.py "$BIN" tools/http_fixture/http_fixture.py "$D"
run drive python3 bench/drive/first_sound.py "$BIN"
run startup python3 bench/shell/startup_vs_strawberry.py "$BIN" 3
run scan python3 bench/scan/scan_vs_strawberry.py "$BIN" 10000
run library python3 bench/library/library_queries.py "$BIN" 50000

echo
echo "load average at the start: $START_LOAD, at the end: $(load) (1, 5 and 15 minutes; $(nproc) cores)"
touch "$D/all.log"
python3 bench/lib/figures.py <"$D/all.log"
