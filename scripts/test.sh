#!/usr/bin/env bash
# Builds and runs every test: a plain build, then AddressSanitizer with UndefinedBehaviorSanitizer,
# then ThreadSanitizer. Each build lives in build/<name>.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_suite() {
    local name=$1
    shift
    echo "== $name"
    cmake -S . -B "build/$name" -DTRV_BUILD_BENCH=OFF "$@" > "build/$name.configure.log"
    cmake --build "build/$name" -j "$jobs"
    ctest --test-dir "build/$name" --output-on-failure -j "$jobs"
}

mkdir -p build
run_suite plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_SANITIZE=address,undefined
run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_SANITIZE=thread
