#!/usr/bin/env bash
# Makes the Debian packages with scripts/package.sh (which fails on any lintian error), installs
# them with apt-get into a fresh Debian 12 with only its base system (debootstrap's minbase, in
# build/package/chroot) and runs the installed commands there. The base system is fetched once,
# from the mirror of apt's own sources, and kept as a tarball in build/package/cache/; every
# run starts from a fresh copy. Needs root (debootstrap, chroot, mounting /proc). Prints the
# time of each step and ends with a line `N passed, M failed` and a non-zero status on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/package
cache=$out/cache
base=$cache/bookworm-minbase.tar.gz
root=$out/chroot
suite=bookworm
# What the checks run, beyond the packages themselves.
tools="man-db pkgconf shared-mime-info gcc libc6-dev cmake make audacious audacious-plugins dbus
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps"
# A score of the examples whose pin the installed trvplay must play.
score=melody.trv

. scripts/checks.sh

started=$(date +%s)
Step() {
    echo "== $1 ($(($(date +%s) - started)) s so far)"
}

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo > /dev/null; then
        exec sudo "$0" "$@"
    fi
    echo "test-packages.sh: debootstrap and chroot need root, or sudo" >&2
    exit 1
fi

# The Debian mirror that apt's sources name for the suite, in either format of sources.
MirrorUrl() {
    local url
    url=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null |
        sed -e 's/\[[^]]*\]//' | awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }')
    if [ -z "$url" ]; then
        url=$(cat /etc/apt/sources.list.d/*.sources 2> /dev/null | awk -v s="$suite" '
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) { print uri; exit } }')
    fi
    echo "${url:-http://deb.debian.org/debian}"
}

# The base system as debootstrap leaves it, made once and kept whole or not at all.
CacheBase() {
    local tree=$cache/bootstrap
    [ -f "$base" ] && return 0
    Step "debootstrap of $suite's minimal base from $(MirrorUrl)"
    rm -rf "$tree"
    mkdir -p "$cache"
    debootstrap --variant=minbase "$suite" "$tree" "$(MirrorUrl)" > "$cache/debootstrap.log"
    tar -C "$tree" -czf "$base.part" .
    mv "$base.part" "$base"
    rm -rf "$tree"
}

StartChroot() {
    Step "a fresh copy of the base system in $root"
    # A run that was killed may have left /proc mounted there: never remove through a mount.
    StopChroot
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    tar -C "$root" -xzf "$base"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    trap StopChroot EXIT
}

StopChroot() {
    umount "$root/proc" 2> /dev/null || true
}

InChroot() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

InstallPackages() {
    Step "apt-get install of the packages"
    mkdir -p "$root/tmp/packages"
    cp "$out"/*.deb "$root/tmp/packages/"
    InChroot apt-get update > "$out/chroot-apt.log" 2>&1 &&
        InChroot sh -c 'apt-get install -y /tmp/packages/*.deb' >> "$out/chroot-apt.log" 2>&1
}

InstallTools() {
    Step "apt-get install of the checks' tools: $(echo $tools)"
    # shellcheck disable=SC2086
    InChroot apt-get install -y --no-install-recommends $tools >> "$out/chroot-apt.log" 2>&1
}

PackageNames() {
    local deb
    for deb in "$out"/*.deb; do dpkg-deb -f "$deb" Package; done
}

AllInstalled() {
    local name
    for name in $(PackageNames); do
        InChroot dpkg-query -W -f '${db:Status-Status}\n' "$name" | grep -qx installed || return 1
    done
}

installedScore=/usr/share/doc/trvplay/examples/$score

# Pin FIELD: a field of the score's pin (3: the PCM's bytes, 4: its SHA-256).
Pin() {
    awk -v s="examples/$score" -v f="$1" '$1 == s { print $f }' tests/pins/pcm_pins.txt | grep .
}

IsThePin() {
    [ "$(sha256sum | cut -d ' ' -f 1)" = "$(Pin 4)" ]
}

# The installed trvplay, with the plug-in it finds itself, must write the pinned PCM.
RendersThePin() {
    InChroot trvplay render --raw "$installedScore" -o - | IsThePin
}

# Through the typefinder and decodebin, as a GStreamer player plays a file.
GstreamerDecodesThePin() {
    InChroot gst-launch-1.0 -q filesrc location="$installedScore" ! decodebin ! \
        audio/x-raw,format=S16LE ! filesink location=/tmp/gst.raw > /dev/null 2>&1 &&
        IsThePin < "$root/tmp/gst.raw"
}

# GStreamer's codec installer looks a decoder up by the media type in its package's fields.
ListsTheDecoder() {
    InChroot dpkg-query -W -f '${GStreamer-Decoders}' gstreamer1.0-trv | grep -qx 'audio/x-tarvel'
}

# gst-discoverer-1.0 prints the exact length, H:MM:SS.NNNNNNNNN of frames x 10^9 / 44,100 ns.
GstDiscovererTellsTheLength() {
    local ns discovered
    ns=$(($(Pin 3) / 4 * 1000000000 / 44100))
    discovered=$(InChroot gst-discoverer-1.0 "$installedScore" 2>&1) || return 1
    grep -q "Duration: $(printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) \
        $((ns / 60000000000 % 60)) $((ns / 1000000000 % 60)) $((ns % 1000000000)))\$" \
        <<< "$discovered"
}

# One version: the packages', trvplay's and the plug-in's description, CMake's project version.
OneVersion() {
    local version cmake
    version=$(dpkg-deb -f "$out"/trvplay_*.deb Version)
    cmake=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/version/CMakeCache.txt")
    [ "$version" = "$cmake" ] &&
        [ "$(InChroot trvplay --version)" = "trvplay $version" ] &&
        grep -qa "Tarvel Player v$version" "$root"/usr/lib/*/trvplay/in_trv.so
}

# A headless Audacious plays the score through the installed plug-in into a WAV file.
AudaciousPlaysThePin() {
    cp tests/packaging/audacious_plays.sh "$root/tmp/"
    InChroot /tmp/audacious_plays.sh "$installedScore" /tmp/audacious > /dev/null 2>&1 &&
        tail -c +45 "$root/tmp/audacious/$score.wav" | IsThePin
}

RendersAWavFile() {
    InChroot trvplay render "$installedScore" -o /tmp/out.wav &&
        [ "$(head -c 4 "$root/tmp/out.wav")" = RIFF ]
}

ManPageShows() {
    InChroot man -P cat trvplay 2> /dev/null | grep -q 'trvplay render'
}

# pkg-config's flags for linking: -ltrv, and a library folder, if any, that is the system's own
# (the installed trv.pc finds its prefix from its own place).
PkgConfigSays() {
    local libs version word libdir found=0
    libs=$(InChroot pkg-config --libs trv) || return 1
    version=$(InChroot pkg-config --modversion trv) || return 1
    libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    for word in $libs; do
        case $word in
            -ltrv) found=1 ;;
            -L*) [ "$(InChroot realpath -m "${word#-L}")" = "$libdir" ] || return 1 ;;
            *) return 1 ;;
        esac
    done
    [ "$found" = 1 ] && [ "$version" = "$(dpkg-deb -f "$out"/libtrv-dev_*.deb Version)" ]
}

# A C program built against the installed header and library, as pkg-config says, runs and
# reports the packages' version.
BuildsAgainstTheLibrary() {
    cat > "$root/tmp/version.c" << 'PROGRAM'
#include <stdio.h>
#include <trv/trv.h>
int main(void) {
    printf("%s\n", trv_version_string());
    return 0;
}
PROGRAM
    InChroot sh -c 'cc -std=c99 -Wall -Werror -o /tmp/version /tmp/version.c \
        $(pkg-config --cflags --libs trv)' &&
        [ "$(InChroot /tmp/version)" = "$(dpkg-deb -f "$out"/libtrv1_*.deb Version)" ]
}

# trvplay help score names the installed guide by its path, which must be there as it is.
NamesTheInstalledGuide() {
    local path
    path=$(InChroot trvplay help score | sed -n '2s/^ *//p')
    [[ "$path" == /usr/share/doc/trvplay/* ]] && [ -f "$root$path" ] &&
        cmp -s docs/score-language.md "$root$path"
}

# The same program built by CMake through the installed package configuration, on trv::trv.
BuildsWithCmake() {
    mkdir -p "$root/tmp/cmake"
    cat > "$root/tmp/cmake/CMakeLists.txt" << 'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(version C)
find_package(trv REQUIRED)
add_executable(version /tmp/version.c)
target_link_libraries(version PRIVATE trv::trv)
PROJECT
    InChroot cmake -S /tmp/cmake -B /tmp/cmake/build > /dev/null &&
        InChroot cmake --build /tmp/cmake/build > /dev/null &&
        [ "$(InChroot /tmp/cmake/build/version)" = "$(dpkg-deb -f "$out"/libtrv1_*.deb Version)" ]
}

CompletesTrvplay() {
    InChroot bash -c \
        'source /usr/share/bash-completion/completions/trvplay && complete -p trvplay' > /dev/null
}

KnowsTheMimeType() {
    grep -q '\*\.trv' "$root/usr/share/mime/audio/x-tarvel.xml" 2> /dev/null ||
        grep -q 'audio/x-tarvel' "$root/usr/share/mime/globs2"
}

# Purging leaves nothing of the packages behind.
PurgesCleanly() {
    local names
    names=$(PackageNames | tr '\n' ' ')
    # shellcheck disable=SC2086
    InChroot apt-get purge -y $names >> "$out/chroot-apt.log" 2>&1 &&
        [ ! -e "$root/usr/bin/trvplay" ] && [ ! -e "$root/usr/share/doc/trvplay" ] &&
        ! ls "$root"/usr/lib/*/libtrv.so* > /dev/null 2>&1
}

# The build's output goes to a log, shown when it fails; lintian's findings are shown always.
MakePackages() {
    Step "scripts/package.sh"
    if ! scripts/package.sh > "$out/package.log" 2>&1; then
        tail -n 60 "$out/package.log" >&2
        return 1
    fi
    sed -n '/^[EWI]: /p' "$out/package.log"
}

scripts/setup.sh package
mkdir -p "$out"
if ! MakePackages; then
    Fail "scripts/package.sh builds the packages and lintian finds no errors (see $out/package.log)"
    echo "$passed passed, $failed failed"
    exit 1
fi
Pass "scripts/package.sh builds the packages and lintian finds no errors"
CacheBase
StartChroot
Check "apt-get installs the packages into a fresh $suite base system" InstallPackages
Check "every package is installed" AllInstalled
Check "the checks' tools install" InstallTools
Step "the installed commands"
Check "trvplay render writes the pinned PCM of $score with the installed plug-in" RendersThePin
Check "trvplay render writes a WAV file" RendersAWavFile
Check "the packages, trvplay --version and the plug-in's description show CMake's version" \
    OneVersion
Check "GStreamer's decodebin plays $score with the pinned PCM through gstreamer1.0-trv" \
    GstreamerDecodesThePin
Check "gst-discoverer-1.0 tells the exact length of $score" GstDiscovererTellsTheLength
Check "gstreamer1.0-trv lists audio/x-tarvel for GStreamer's codec installer" ListsTheDecoder
Check "a headless Audacious plays $score with the pinned PCM through audacious-plugin-trv" \
    AudaciousPlaysThePin
Check "man trvplay shows the man page" ManPageShows
Check "trvplay help score names the installed guide" NamesTheInstalledGuide
Check "pkg-config --libs trv links -ltrv from the system's folder, its version the packages'" \
    PkgConfigSays
Check "a C program builds against libtrv-dev and runs with libtrv1" BuildsAgainstTheLibrary
Check "CMake's find_package(trv) builds it on trv::trv" BuildsWithCmake
Check "the bash completion completes trvplay" CompletesTrvplay
Check "the MIME database knows *.trv as audio/x-tarvel" KnowsTheMimeType
Check "apt-get purge removes every file of the packages" PurgesCleanly
Step "done"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
