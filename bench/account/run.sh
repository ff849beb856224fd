#!/usr/bin/env bash
# A fresh installation logging into an account whose server copy holds 10,000 songs, 500
# albums, 300 artists and 50 playlists, against the stand-in product server (not run by CI).
# Usage: bench/account/run.sh [path/to/orvalin [path/to/peer/orvalin]]
#        (default: build/orvalin; needs the page's test build: ORVALIN_TEST_HOOKS=1 bash
#        scripts/build.sh). A second build, say main's, runs first in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
D=$(mktemp -d /tmp/orvalin-bench-account.XXXXXX)
export D
# shellcheck source=scripts/lib/services.sh
source scripts/lib/services.sh
# shellcheck source=scripts/lib/node.sh
source scripts/lib/node.sh
node_toolchain
trap 'services_down; rm -rf "$D"' EXIT
desktop_up
if [ -n "${2:-}" ]; then export ORVALIN_PEER_BIN; ORVALIN_PEER_BIN=$(realpath "$2"); fi
ORVALIN_BIN=$(realpath "${1:-build/orvalin}") python3 bench/account/login_sync.py
