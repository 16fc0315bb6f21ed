#!/usr/bin/env bash
# Makes the packages a user installs, in build/package/: the Debian packages of a build for
# /usr, checked with lintian (the default), or the media player's Windows installer and a zip
# of the Windows files. Installs what it needs when it is missing, as scripts/setup.sh does.
# Usage: scripts/package.sh [debian | windows]
#        scripts/package.sh installer STAGE VERSION OUT   (an installer of the files in STAGE,
#                                                          laid out as in the zip; for the tests)
# JOBS=N builds with N jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/package
jobs=${JOBS:-$(nproc)}

Usage() {
    echo "usage: scripts/package.sh [debian | windows | installer STAGE VERSION OUT]" >&2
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

# The one entry of debian/changelog: this version, built from the tree's last commit.
WriteChangelog() {
    local version=$1 commit date
    commit=$(git rev-parse --short HEAD 2> /dev/null || echo "an unknown commit")
    date=$(git log -1 --format=%aD 2> /dev/null || date -R)
    printf '%s (%s) bookworm; urgency=medium\n\n' in-trv "$version"
    printf '  * Built from the repository at %s.\n\n' "$commit"
    printf ' -- %s  %s\n' "$(sed -n 's/^Maintainer: //p' packaging/debian/control)" "$date"
}

# The tree as a clean clone holds it, without builds, and packaging/debian as its debian/:
# dpkg-buildpackage builds there and leaves the packages beside it.
PackageDebian() {
    local version tree lintianLog
    scripts/setup.sh package audacious gstreamer
    cmake -S . -B "$out/version" -DTRV_BUILD_TESTS=OFF -DTRV_BUILD_BENCH=OFF \
        > "$out/version.configure.log"
    version=$(ProjectVersion "$out/version")
    tree=$out/debian/in-trv-$version
    rm -rf "$out/debian"
    mkdir -p "$tree"
    tar -c --exclude=./build --exclude=./.git . | tar -x -C "$tree"
    cp -r packaging/debian "$tree/debian"
    WriteChangelog "$version" > "$tree/debian/changelog"
    (cd "$tree" && dpkg-buildpackage -b -uc -us -j"$jobs")
    rm -f "$out"/*.deb
    mv "$out"/debian/*.deb "$out/"
    lintianLog=$out/lintian.log
    if ! lintian --fail-on error --display-info "$out"/*.deb > "$lintianLog" 2>&1; then
        cat "$lintianLog" >&2
        echo "package.sh: lintian finds errors in the packages ($lintianLog)" >&2
        exit 1
    fi
    cat "$lintianLog"
    echo "package.sh: $(cd "$out" && echo *.deb)"
}

mkdir -p "$out"
case "${1:-debian}" in
    debian) [ $# -le 1 ] || Usage; PackageDebian ;;
    windows) [ $# -eq 1 ] || Usage; PackageWindows ;;
    installer) [ $# -eq 4 ] || Usage; scripts/setup.sh package; MakeInstaller "$2" "$3" "$4" ;;
    *) Usage ;;
esac
