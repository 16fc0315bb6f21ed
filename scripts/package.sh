#!/usr/bin/env bash
# Makes the packages a user installs, in build/package/: the media player's Windows installer
# and a zip of the Windows files. Installs what it needs when it is missing, as scripts/setup.sh
# does.
# Usage: scripts/package.sh windows
#        scripts/package.sh installer STAGE VERSION OUT   (an installer of the files in STAGE,
#                                                          laid out as in the zip; for the tests)
# JOBS=N builds with N jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/package
jobs=${JOBS:-$(nproc)}

Usage() {
    echo "usage: scripts/package.sh windows | installer STAGE VERSION OUT" >&2
    exit 2
}

# The project's version as CMake's configure of BUILD recorded it.
ProjectVersion() {
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
    if [ -z "$version" ]; then
        echo "package.sh: $1/CMakeCache.txt: no project version" >&2
        exit 1
    fi
    echo "$version"
}

# MakeInstaller STAGE VERSION OUT: makensis over the staged files; the uninstaller removes
# exactly the examples this installer puts there. OUT appears whole or not at all.
MakeInstaller() {
    local stage version=$2 target=$3 lists score name
    stage=$(realpath "$1")
    lists=$(mktemp -d)
    : > "$lists/install-examples.nsh"
    : > "$lists/uninstall-examples.nsh"
    for score in "$stage"/examples/*.trv; do
        name=$(basename "$score")
        echo "File \"$score\"" >> "$lists/install-examples.nsh"
        echo "Delete \"\$INSTDIR\\examples\\$name\"" >> "$lists/uninstall-examples.nsh"
    done
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$lists" \
        -DOUTFILE="$(realpath "$(dirname "$target")")/.$(basename "$target").part" \
        packaging/windows/in_trv.nsi
    rm -rf "$lists"
    mv "$(dirname "$target")/.$(basename "$target").part" "$target"
}

# The DLL, trvplay.exe, the examples, the guide and the read-me, as the zip holds them.
StageWindows() {
    local build=$1 stage=$2 version=$3
    rm -rf "$stage"
    mkdir -p "$stage/examples"
    cp "$build/bin/in_trv.dll" "$build/bin/trvplay.exe" "$stage/"
    cp examples/*.trv "$stage/examples/"
    cp docs/score-language.md "$stage/"
    # Notepad of older Windows shows a file with bare LF line ends as one line.
    sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt > "$stage/README.txt"
}

PackageWindows() {
    local build=$out/windows version stage zip
    scripts/setup.sh windows package
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DCMAKE_BUILD_TYPE=Release -DTRV_BUILD_TESTS=OFF -DTRV_BUILD_BENCH=OFF \
        > "$build.configure.log"
    cmake --build "$build" -j "$jobs" --target in_trv trvplay
    version=$(ProjectVersion "$build")
    stage=$out/in_trv-$version-win32
    StageWindows "$build" "$stage" "$version"
    MakeInstaller "$stage" "$version" "$out/in_trv-$version-setup.exe"
    zip=in_trv-$version-win32.zip
    rm -f "$out/.$zip.part"
    (cd "$out" && zip -qrX ".$zip.part" "in_trv-$version-win32" && mv ".$zip.part" "$zip")
    echo "package.sh: $out/in_trv-$version-setup.exe, $out/$zip"
}

mkdir -p "$out"
case "${1:-}" in
    windows) [ $# -eq 1 ] || Usage; PackageWindows ;;
    installer) [ $# -eq 4 ] || Usage; scripts/setup.sh package; MakeInstaller "$2" "$3" "$4" ;;
    *) Usage ;;
esac
