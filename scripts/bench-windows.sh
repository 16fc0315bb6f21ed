#!/usr/bin/env bash
# Times synthesis in the Windows build under Wine against the same timing program built for
# Linux, and prints the render times side by side with their ratio (Windows / Linux).
# Usage: scripts/bench-windows.sh [SCORE...]  (default: examples/*.trv bench/windows/*.trv)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
windows=build/windows
linux=build/plain
rounds=20

scripts/setup.sh windows
mkdir -p build
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$windows.configure.log"
cmake --build "$windows" -j "$jobs" --target synth_timing > /dev/null
cmake -S . -B "$linux" > "$linux.configure.log"
cmake --build "$linux" -j "$jobs" --target synth_timing > /dev/null

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k > /dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init > /dev/null 2>&1

if [ $# -eq 0 ]; then set -- examples/*.trv bench/windows/*.trv; fi
# The machine may be busy with other work: the two programs take turns, and each figure is the
# best of all turns.
for turn in 1 2 3; do
    "$linux/bin/synth_timing" -r "$rounds" "$@" >> "$WINEPREFIX/linux.txt"
    wine "$windows/bin/synth_timing.exe" -r "$rounds" "$@" | tr -d '\r' >> "$WINEPREFIX/windows.txt"
done

# Best of the turns per score: name, load ms, render ms, frames/s, x real time.
Best() {
    awk '{ if (!($1 in render) || $6 < render[$1]) { render[$1] = $6; line[$1] = $0 }
           if (!($1 in order)) { order[$1] = ++count; names[count] = $1 } }
         END { for (i = 1; i <= count; i++) print line[names[i]] }' "$1"
}

echo "== Linux"
Best "$WINEPREFIX/linux.txt" | tee "$WINEPREFIX/linux.best"
echo "== Windows under Wine"
Best "$WINEPREFIX/windows.txt" | tee "$WINEPREFIX/windows.best"
echo "== render time, Windows / Linux"
paste "$WINEPREFIX/linux.best" "$WINEPREFIX/windows.best" |
    awk -F'\t' '{ split($1, l, " +"); split($2, w, " +")
                  printf "%-32s %5.2f\n", l[1], w[6] / l[6] }'
