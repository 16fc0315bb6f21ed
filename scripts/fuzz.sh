#!/usr/bin/env bash
# Fuzzes the score compiler and renderer: builds every libFuzzer target of fuzz/ with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, and runs each for FUZZ_SECONDS
# (60) on FUZZ_JOBS processes (at most 2), starting from the seed corpus: fuzz/seeds, the
# examples, the Windows checks' scores, fuzz/regressions and what earlier runs kept in
# build/fuzz/corpus. An input that fails is left in build/fuzz/failures: add it to
# fuzz/regressions under a name that says what it broke, so that the ordinary tests replay it.
# scripts/setup.sh fuzz installs clang where it is missing; JOBS=N builds with N jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 2 ? cores : 2))}
build=build/fuzz

Targets() {
    local source
    for source in fuzz/*_fuzzer.cpp; do
        basename "$source" .cpp
    done
}

Build() {
    echo "== building $build"
    mkdir -p build
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTRV_FUZZ=ON -DTRV_SANITIZE=address,undefined -DTRV_BUILD_TESTS=OFF \
        -DTRV_BUILD_BENCH=OFF > "$build.configure.log"
    cmake --build "$build" -j "${JOBS:-$cores}" --target $(Targets)
}

# Every score the project has: read by each target, never written.
GatherSeeds() {
    local seeds=$build/seeds
    rm -rf "$seeds"
    mkdir -p "$seeds"
    cp fuzz/seeds/* examples/*.trv bench/windows/*.trv "$seeds/"
    python3 tests/windows/generate_scores.py "$seeds/generated" 12 > /dev/null
    mv "$seeds"/generated/* "$seeds/"
    rmdir "$seeds/generated"
}

# Run TARGET: the first corpus folder takes what the run finds; the others only seed it.
Run() {
    local target=$1 corpus=$build/corpus/$1
    mkdir -p "$corpus" "$build/failures"
    echo "== $target: $seconds s on $jobs processes"
    "$build/bin/$target" -fork="$jobs" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
        -rss_limit_mb=2048 -dict=fuzz/score.dict -artifact_prefix="$build/failures/$target-" \
        -print_final_stats=1 "$corpus" "$build/seeds" fuzz/regressions
}

scripts/setup.sh fuzz
Build
GatherSeeds
failed=()
for target in $(Targets); do
    Run "$target" || failed+=("$target")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}; the inputs are in $build/failures" >&2
    exit 1
fi
echo "fuzzing found nothing: $(Targets | wc -l) targets, $seconds s each"
