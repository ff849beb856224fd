#!/usr/bin/env bash
# Runs the engine benchmark against mpv on a private PulseAudio null sink.
# Usage: bench/run.sh [path/to/orvalin]   (default: build/orvalin)
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build/orvalin}
bash scripts/install-deps.sh --bench
D=$(mktemp -d /tmp/orvalin-bench.XXXXXX)
export D
# shellcheck source=scripts/lib/services.sh
source scripts/lib/services.sh
trap 'services_down; rm -rf "$D"' EXIT
audio_up
python3 bench/engine_vs_mpv.py "$BIN"
