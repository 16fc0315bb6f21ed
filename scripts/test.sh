#!/usr/bin/env bash
# Installs what testing needs when it is missing, then builds and runs every test: a plain build
# (with the benchmarks, built but not run), AddressSanitizer with UndefinedBehaviorSanitizer,
# ThreadSanitizer, the web playground's tests of scripts/test-web.sh, the Debian packages
# (lintian, and installed into a fresh Debian 12 by scripts/test-packages.sh), and last the
# Windows checks of scripts/test-windows.sh and the installer's of scripts/test-installer.sh.
# The builds live in build/test/ and build/package/ and leave build/plain alone.
# JOBS=N runs N build and test jobs at once (default: one per core); WINDOWS=0 leaves out the
# Windows checks and what they need, WEB=0 the web playground's.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
windows=${WINDOWS:-1}
web=${WEB:-1}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || ! [[ "$windows" =~ ^[01]$ ]] || ! [[ "$web" =~ ^[01]$ ]]; then
    echo "usage: [JOBS=N] [WINDOWS=0|1] [WEB=0|1] scripts/test.sh" >&2
    exit 2
fi

purposes=(test bench package audacious gstreamer)
[ "$windows" = 1 ] && purposes+=(windows)
scripts/setup.sh "${purposes[@]}"

run_suite() {
    local name=$1
    shift
    echo "== $name"
    cmake -S . -B "build/test/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_BUILD_TESTS=ON "$@" \
        > "build/test/$name.configure.log"
    cmake --build "build/test/$name" -j "$jobs"
    ctest --test-dir "build/test/$name" --output-on-failure -j "$jobs"
}

mkdir -p build/test
run_suite plain -DTRV_BUILD_BENCH=AUTO -DTRV_BUILD_GSTREAMER=ON
run_suite asan -DTRV_BUILD_BENCH=OFF -DTRV_SANITIZE=address,undefined -DTRV_BUILD_GSTREAMER=ON
run_suite tsan -DTRV_BUILD_BENCH=OFF -DTRV_SANITIZE=thread -DTRV_BUILD_GSTREAMER=ON
if [ "$web" = 1 ]; then
    echo "== web"
    JOBS=$jobs scripts/test-web.sh build/test/plain/bin/trvplay
fi
echo "== debian packages"
JOBS=$jobs scripts/test-packages.sh
if [ "$windows" = 1 ]; then
    echo "== windows"
    JOBS=$jobs scripts/test-windows.sh
    echo "== windows installer"
    JOBS=$jobs scripts/test-installer.sh
fi
