#!/usr/bin/env bash
# A new machine in one step: install every dependency, build, start the app.
# Run again, it installs and rebuilds only what changed, then starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/orvalin "$@"
