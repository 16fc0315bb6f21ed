#!/usr/bin/env bash
# Times synthesis in the Windows build under Wine against the same timing program built for
# Linux, and prints the render times side by side with their ratio (Windows / Linux).
# Usage: scripts/bench-windows.sh [SCORE...]  (default: examples/*.trv)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
windows=build/windows
linux=build/plain
rounds=20

cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$windows.configure.log"
cmake --build "$windows" -j "$jobs" --target synth_timing > /dev/null
cmake -S . -B "$linux" -DTRV_BUILD_BENCH=OFF > "$linux.configure.log"
cmake --build "$linux" -j "$jobs" --target trv_core > /dev/null
# The Linux build has no target for this program; it gets the flags of the Linux build type.
g++ -std=c++20 -O2 -g -DNDEBUG -ffp-contract=off -Isrc bench/windows/synth_timing.cpp \
    "$linux/src/libtrv_core.a" "$linux/src/platform/libtrv_platform.a" -lpthread \
    -o "$linux/synth_timing"

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k > /dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init > /dev/null 2>&1

if [ $# -eq 0 ]; then set -- examples/*.trv; fi
echo "== Linux"
"$linux/synth_timing" -r "$rounds" "$@" | tee "$WINEPREFIX/linux.txt"
echo "== Windows under Wine"
wine "$windows/bin/synth_timing.exe" -r "$rounds" "$@" | tr -d '\r' | tee "$WINEPREFIX/windows.txt"
echo "== render time, Windows / Linux"
paste "$WINEPREFIX/linux.txt" "$WINEPREFIX/windows.txt" |
    awk -F'\t' '{ split($1, l, " +"); split($2, w, " +"); printf "%-32s %5.2f\n", l[1], w[6] / l[6] }'
