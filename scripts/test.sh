#!/usr/bin/env bash
# Installs everything, builds, and runs every test suite: host (CTest against a
# real PulseAudio null sink, loopback servers and Xvfb), page (type check, lint,
# Vitest, headless Chromium) and the real app end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh
# The end-to-end tests drive the page through the test build's hooks.
ORVALIN_TEST_HOOKS=1 bash scripts/build.sh

D=$(mktemp -d /tmp/orvalin-test.XXXXXX)
export D
# shellcheck source=scripts/lib/services.sh
source scripts/lib/services.sh
# shellcheck source=scripts/lib/node.sh
source scripts/lib/node.sh
node_toolchain
trap 'services_down; rm -rf "$D"' EXIT
audio_up
desktop_up

(cd build && ctest --output-on-failure --timeout 600)

(cd tools/standins && npm test)

# The parsers of outside input under libFuzzer, 12 s per target.
fuzz/run.sh build-fuzz 12

if [ -f ui/package.json ]; then
  (cd ui && npm run check && npm test && npm run test:ui)
fi

if [ -x e2e/run.sh ]; then
  "$ROOT/e2e/run.sh"
fi
