#!/usr/bin/env bash
# Builds the page (when present) and then the host, which embeds the page.
# Steps that are up to date are skipped: the page's packages when its lock file
# and the Node version are unchanged, the page when no file under ui/ changed
# since its last build; the host build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/node.sh
source scripts/lib/node.sh

if [ -f ui/package.json ]; then
  node_toolchain
  installed="$(sha256sum ui/package-lock.json | cut -d' ' -f1) $(node --version)"
  if [ "$(cat ui/node_modules/.orvalin-installed 2>/dev/null)" != "$installed" ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
    echo "$installed" >ui/node_modules/.orvalin-installed
  fi
  built=ui/dist/.orvalin-built
  changed=""
  if [ -f "$built" ]; then
    changed=$(find ui \( -path ui/node_modules -o -path ui/dist -o -path 'ui/dist-*' -o -path ui/tests \
      -o -path ui/test-results -o -path ui/bench \) -prune -o -type f -newer "$built" -print -quit)
  fi
  if [ ! -f "$built" ] || [ -n "$changed" ]; then
    (cd ui && npm run build)
    touch "$built"
  else
    echo "The page is up to date (ui/dist)"
  fi
fi
# The stand-in servers of the tests (tools/standins) install beside the page.
if [ -f tools/standins/package.json ]; then
  (cd tools/standins && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S . -B build -G Ninja -DORVALIN_WERROR=ON "$@"
cmake --build build -j"$(nproc)"
