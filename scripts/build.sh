#!/usr/bin/env bash
# Builds the page (when present) and then the host, which embeds the page.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi
# The stand-in servers of the tests (tools/standins) install beside the page.
if [ -f tools/standins/package.json ]; then
  (cd tools/standins && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S . -B build -G Ninja -DORVALIN_WERROR=ON "$@"
cmake --build build -j"$(nproc)"
