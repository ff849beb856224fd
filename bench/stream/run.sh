#!/usr/bin/env bash
# Time to first sound and peak memory of a network stream, beside mpv, on a
# private PulseAudio null sink and a loopback HTTP fixture.
# Usage: bench/stream/run.sh [path/to/orvalin]   (default: build/orvalin)
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${1:-build/orvalin}
bash scripts/install-deps.sh --bench
D=$(mktemp -d /tmp/orvalin-stream-bench.XXXXXX)
export D
# shellcheck source=scripts/lib/services.sh
source scripts/lib/services.sh
trap 'services_down; rm -rf "$D"' EXIT
audio_up
python3 bench/stream/first_sound.py "$BIN" tools/http_fixture/http_fixture.py "$D"
