#!/usr/bin/env bash
# Library queries and first paint of the library views at 50,000 songs, in the real app.
# Usage: bench/library/run.sh [path/to/orvalin] [songs]   (default: build/orvalin, 50000;
#        needs the page's test build: ORVALIN_TEST_HOOKS=1 bash scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 bench/library/library_queries.py "${1:-build/orvalin}" "${2:-50000}"
