#!/usr/bin/env bash
# Builds the page (when present) and then the host, which embeds the page.
# Steps that are up to date are skipped: a folder's npm packages when its lock
# file and the Node version are unchanged, the page when no file under ui/
# changed since its last build; the host build is incremental.
# ORVALIN_TEST_HOOKS=1 embeds the page's test build (the hooks end-to-end tests and the
# scan benchmark use); without it the page is the production bundle.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/node.sh
source scripts/lib/node.sh
node_toolchain

# `npm ci` in a folder unless its lock file and the Node version are those of the last install.
npm_ci_once() {
  local stamp="$1/node_modules/.orvalin-installed" want
  want="$(sha256sum "$1/package-lock.json" | cut -d' ' -f1) $(node --version)"
  [ "$(cat "$stamp" 2>/dev/null)" = "$want" ] && return 0
  (cd "$1" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
}

if [ -f ui/package.json ]; then
  npm_ci_once ui
  built=ui/dist/.orvalin-built
  page_build=build
  [ "${ORVALIN_TEST_HOOKS:-}" = 1 ] && page_build=build:apptest
  changed=""
  # The stamp names the kind of build: switching between them builds again.
  [ -f "$built" ] && [ "$(cat "$built")" != "$page_build" ] && changed=kind
  if [ -f "$built" ] && [ -z "$changed" ]; then
    changed=$(find ui \( -path ui/node_modules -o -path ui/dist -o -path 'ui/dist-*' -o -path ui/tests \
      -o -path ui/test-results -o -path ui/bench \) -prune -o -type f -newer "$built" -print -quit)
  fi
  if [ ! -f "$built" ] || [ -n "$changed" ]; then
    (cd ui && npm run "$page_build")
    echo "$page_build" >"$built"
  else
    echo "The page is up to date (ui/dist)"
  fi
fi
# The stand-in servers of the tests (tools/standins) install beside the page.
if [ -f tools/standins/package.json ]; then
  npm_ci_once tools/standins
fi
cmake -S . -B build -G Ninja -DORVALIN_WERROR=ON "$@"
cmake --build build -j"$(nproc)"
