#!/usr/bin/env bash
# Library scan throughput and memory against Strawberry's collection scan (not run by CI).
# Usage: bench/scan/run.sh [path/to/orvalin] [songs] [rounds] [path/to/peer build]
#   (default: build/orvalin, 10000, 1 round, no peer build; a peer build, say main's, scans
#   right after ours in every round)
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh --bench
exec python3 bench/scan/scan_vs_strawberry.py "${1:-build/orvalin}" "${2:-10000}" "${3:-1}" "${4:-}"
