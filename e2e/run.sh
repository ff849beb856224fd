#!/usr/bin/env bash
# End-to-end tests of the real app under Xvfb through WebKitWebDriver. Uses the
# display of scripts/lib/services.sh when DISPLAY is set; every test starts its
# own HOME and session bus. Screenshots: e2e/artifacts/.
set -euo pipefail
cd "$(dirname "$0")"
# Every test_*.py here runs; arguments select tests instead (test_shell.Ending).
if [ $# -eq 0 ]; then
  exec timeout 1500 python3 -m unittest discover -v -s . -p "test_*.py"
fi
exec timeout 1500 python3 -m unittest -v "$@"
