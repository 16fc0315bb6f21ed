#!/usr/bin/env bash
# The soak test, on demand and not part of CI: builds the ThreadSanitizer build of
# scripts/test.sh (build/test/tsan) and runs CYCLES (default 10,000) cycles of Play, Pause,
# seek, UnPause and Stop against a playlist thread asking for file information, then prints its
# counts. JOBS=N builds with N jobs.
# Usage: scripts/soak.sh [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-10000}
scripts/setup.sh test
mkdir -p build/test
cmake -S . -B build/test/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_BUILD_TESTS=ON \
    -DTRV_BUILD_BENCH=OFF -DTRV_SANITIZE=thread > build/test/tsan.configure.log
cmake --build build/test/tsan -j "${JOBS:-$(nproc)}" --target plugin_soak
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" build/test/tsan/bin/plugin_soak "$cycles"
