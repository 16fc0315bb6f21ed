#!/usr/bin/env bash
# Builds the web playground (scripts/build-web.sh) and runs its tests: trv.mjs in Node against
# a native trvplay, and the page in headless Chromium. Prints the benchmark figures the tests
# take on the way (page start, diagnostics after a keystroke) beside their targets.
# Usage: scripts/test-web.sh [TRVPLAY]   (default: build/plain/bin/trvplay)
set -euo pipefail
cd "$(dirname "$0")/.."
trvplay=${1:-build/plain/bin/trvplay}
if [ ! -x "$trvplay" ]; then
    echo "test-web: $trvplay: no trvplay to compare with; build it first" >&2
    exit 2
fi
scripts/build-web.sh
TRVPLAY=$(realpath "$trvplay") node --test web/test/engine.test.mjs web/test/page.test.mjs web/test/browser.test.mjs
