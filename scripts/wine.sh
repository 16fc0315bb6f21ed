#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of the project's own (build/wine, made on
# first use), after installing Wine with its 32-bit part when it is missing: without that part
# Wine starts no 32-bit program, yet exits 0.
# Usage: scripts/wine.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: scripts/wine.sh PROGRAM.exe [ARGUMENT...]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" windows
export WINEPREFIX=${WINEPREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and asking for them would stop wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # A prefix that failed half-way would fail every later run: it goes.
    if ! wineboot --init > /dev/null 2>&1 || ! wineserver -w; then
        rm -rf "$WINEPREFIX"
        echo "wine.sh: Wine could not set up its prefix $WINEPREFIX" >&2
        exit 1
    fi
fi
exec wine "$@"
