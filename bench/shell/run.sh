#!/usr/bin/env bash
# Start-up time and memory of the desktop shell against Strawberry.
# Usage: bench/shell/run.sh [path/to/orvalin] [runs] [fresh|existing] [bare|desktop] [path/to/peer]
#   (default: build/orvalin, 3, fresh: a new HOME; existing: the second start in one;
#   bare: a new session with nothing running; desktop: its accessibility bus up, as after a login;
#   a peer build, say main's, runs interleaved with the first and is compared with it)
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh --bench
exec python3 bench/shell/startup_vs_strawberry.py "${1:-build/orvalin}" "${2:-3}" "${3:-fresh}" "${4:-bare}" "${5:-}"
