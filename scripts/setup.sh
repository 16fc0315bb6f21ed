#!/usr/bin/env bash
# Installs the Debian packages that a purpose needs, those that are missing only; does nothing
# (and asks no package server) when all are there.
# Usage: scripts/setup.sh [PURPOSE...]   purposes: build (the default), test, bench, windows, fuzz,
#   package, web, npm, audacious, gstreamer
#   build    building the player and the plug-in and playing scores
#   test     the test suites and scripts/test.sh
#   bench    the benchmarks (Google Benchmark)
#   windows  cross-building the Windows DLL and player and running them under Wine
#   fuzz     the libFuzzer targets of scripts/fuzz.sh (clang and its sanitizer runtimes)
#   package  the Debian packages, the Windows installer and zip, and their checks
#   web      the web playground of scripts/build-web.sh (Emscripten, Node, Chromium for its tests)
#   npm      npm, for a Node that comes without it (Debian's does; other builds bring their own)
#   audacious  the Audacious plug-in and its tests in a headless Audacious (FileWriter, audtool)
#   gstreamer the GStreamer element: GStreamer's development files, tools and base plug-ins
# Runs apt-get as root, through sudo for another user.
set -euo pipefail

# The packages of each purpose: a new need goes into the purpose it serves. Every purpose but
# build needs build's packages as well. An :i386 package needs the i386 architecture, which is
# added when one is missing.
declare -A packages=(
    [build]="g++ cmake make libasound2-dev pkg-config libflac-dev libvorbis-dev libopusenc-dev"
    [test]="libgtest-dev binutils sox tmux man-db libsndfile1-dev flac vorbis-tools opus-tools python3"
    [bench]="libbenchmark-dev"
    [windows]="g++-mingw-w64-i686 binutils-mingw-w64-i686 libgtest-dev python3 wine wine32:i386"
    [fuzz]="clang libclang-rt-dev python3"
    [package]="debhelper dpkg-dev lintian debootstrap nsis zip unzip"
    [web]="emscripten nodejs chromium"
    [npm]="npm"
    [audacious]="pkgconf audacious audacious-dev audacious-plugins dbus"
    [gstreamer]="pkgconf libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps shared-mime-info"
)

Usage() {
    echo "usage: scripts/setup.sh [PURPOSE...]; purposes: ${!packages[*]}" >&2
    exit 2
}

# Only a package that dpkg holds as installed counts: a removed one whose configuration files
# remain is still known to dpkg (and `dpkg -s` succeeds for it), but it is not there.
IsInstalled() {
    dpkg-query -W -f '${db:Status-Status}\n' "$1" 2> /dev/null | grep -qx installed
}

AsRoot() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo > /dev/null; then
        sudo "$@"
    else
        echo "setup: installing needs root, or sudo: $*" >&2
        exit 1
    fi
}

[ $# -gt 0 ] || set -- build
wanted=()
for purpose in "$@"; do
    [ -n "${packages[$purpose]:-}" ] || Usage
    [ "$purpose" = build ] || wanted+=(${packages[build]})
    wanted+=(${packages[$purpose]})
done

if ! command -v dpkg-query > /dev/null; then
    echo "setup: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
    exit 0
fi

need=()
for package in "${wanted[@]}"; do
    IsInstalled "$package" || [[ " ${need[*]} " == *" $package "* ]] || need+=("$package")
done
[ ${#need[@]} -eq 0 ] && exit 0

echo "setup: installing ${need[*]}"
if [[ " ${need[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    AsRoot dpkg --add-architecture i386
fi
AsRoot apt-get update
AsRoot env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
