#!/usr/bin/env bash
# Start-up time and memory of the desktop shell against Strawberry.
# Usage: bench/shell/run.sh [path/to/orvalin] [runs]   (default: build/orvalin, 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh --bench
exec python3 bench/shell/startup_vs_strawberry.py "${1:-build/orvalin}" "${2:-3}"
