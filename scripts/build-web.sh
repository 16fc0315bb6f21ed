#!/usr/bin/env bash
# Builds the web playground into build/web/: trv.mjs (the engine in WebAssembly), the page and
# its scripts, styles, examples and guide; any static server serves that folder as it is.
# Installs what it needs first (scripts/setup.sh web, then npm ci in web/).
# Usage: scripts/build-web.sh    (JOBS=N compiles N files at a time; default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
scripts/setup.sh web
command -v npm > /dev/null || scripts/setup.sh npm
# Debian's emcc runs its JavaScript tools with Node, which finds Debian's acorn only here.
export NODE_PATH=/usr/share/nodejs

out=build/web
work=build/web-build
mkdir -p "$work"
emcmake cmake -S web -B "$work/engine" -DCMAKE_BUILD_TYPE=Release > "$work.configure.log" 2>&1 ||
    { cat "$work.configure.log" >&2; exit 1; }
cmake --build "$work/engine" -j "$jobs"
mkdir -p "$out"
cp "$work/engine/trv.mjs" "$out/trv.mjs"
# The page's tools and libraries, exactly as package-lock.json pins them.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund --prefer-offline)
fi
node web/build-page.mjs "$out"
