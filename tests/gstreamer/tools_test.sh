#!/usr/bin/env bash
# trvdec end to end through GStreamer's own tools, on the plug-in of a build: decodebin writes
# the pinned PCM of every pinned score, from a file and from a pipe; gst-discoverer-1.0 reports
# each example's exact length and that it seeks; playbin plays to the end; the typefinder tells
# scores from other text; an error names its place in the words of `trvplay check`; the
# shared-mime-info definition installs.
# Usage: tests/gstreamer/tools_test.sh PLUGIN_DIR WORK_DIR TRVPLAY
# Prints a line per check and ends with `N passed, M failed`; exits 1 on any failure.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 PLUGIN_DIR WORK_DIR TRVPLAY" >&2
    exit 2
fi
export GST_PLUGIN_PATH=$(realpath "$1")
mkdir -p "$2"
work=$(realpath "$2")
trvplay=$(realpath "$3")
export GST_REGISTRY=$work/registry.bin
cd "$(dirname "$0")/../.."
table=tests/pins/pcm_pins.txt
passed=0
failed=0

# A tool that hangs fails its check instead of the whole run.
Timed() {
    timeout 60 "$@"
}

Pass() {
    passed=$((passed + 1))
    echo "ok   $1"
}

Fail() {
    failed=$((failed + 1))
    echo "FAIL $1" >&2
}

# CheckPcm WHAT FILE BYTES SHA256
CheckPcm() {
    local actualBytes actualSha
    actualBytes=$(stat -c %s "$2")
    actualSha=$(sha256sum < "$2" | cut -d ' ' -f 1)
    if [ "$actualBytes" != "$3" ] || [ "$actualSha" != "$4" ]; then
        Fail "$1: $actualBytes bytes with SHA-256 $actualSha, pinned $3 and $4"
    else
        Pass "$1: the pinned PCM"
    fi
}

# The length gst-discoverer-1.0 prints: H:MM:SS.NNNNNNNNN of frames x 10^9 / 44,100 ns.
ExactDuration() {
    local ns=$(($1 * 1000000000 / 44100))
    printf '%d:%02d:%02d.%09d' $((ns / 3600000000000)) $((ns / 60000000000 % 60)) \
        $((ns / 1000000000 % 60)) $((ns % 1000000000))
}

raw=$work/pcm.raw
while read -r score ms bytes sha rest; do
    [[ -z "$score" || "$score" == \#* ]] && continue
    rm -f "$raw"
    if Timed gst-launch-1.0 -q filesrc location="$score" ! decodebin ! audio/x-raw,format=S16LE ! \
        filesink location="$raw" > "$work/log" 2>&1; then
        CheckPcm "decodebin, $score" "$raw" "$bytes" "$sha"
    else
        Fail "decodebin, $score: $(head -c 300 "$work/log")"
    fi
    if [[ "$score" == examples/* ]]; then
        rm -f "$raw"
        if Timed gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! audio/x-raw,format=S16LE ! \
            filesink location="$raw" < "$score" > "$work/log" 2>&1; then
            CheckPcm "decodebin from a pipe, $score" "$raw" "$bytes" "$sha"
        else
            Fail "decodebin from a pipe, $score: $(head -c 300 "$work/log")"
        fi
        Timed gst-discoverer-1.0 -v "$score" > "$work/discovered" 2>&1 || true
        duration=$(ExactDuration $((bytes / 4)))
        if grep -q "Duration: $duration\$" "$work/discovered" &&
            grep -q "Seekable: yes" "$work/discovered" &&
            grep -q "title: ${score#examples/}\$" "$work/discovered" &&
            grep -q "audio codec: Tarvel score\$" "$work/discovered"; then
            Pass "gst-discoverer-1.0, $score: $duration, seekable, codec and title"
        else
            Fail "gst-discoverer-1.0, $score: not $duration, seekable, codec and title: $(head -c 400 "$work/discovered")"
        fi
    fi
done < "$table"

# playbin chooses the element by itself and plays to the end, in the caps its sink takes.
rm -f "$raw"
score=examples/rondo.trv
if Timed gst-launch-1.0 playbin uri="file://$PWD/$score" \
    audio-sink="capsfilter caps=audio/x-raw,format=S16LE ! filesink location=$raw" \
    > "$work/log" 2>&1 && grep -q "Got EOS" "$work/log"; then
    CheckPcm "playbin, $score" "$raw" $(awk -v s="$score" '$1 == s { print $3, $4 }' "$table")
else
    Fail "playbin, $score: $(head -c 300 "$work/log")"
fi

for file in examples/*.trv tests/pins/scores/*.trv; do
    found=$(Timed gst-typefind-1.0 "$file" 2> /dev/null | sed 's/.* - //')
    [ "$found" = audio/x-tarvel ] && Pass "typefind, $file" || Fail "typefind, $file: $found"
done
for file in README.md CMakeLists.txt docs/architecture.md scripts/test.sh; do
    found=$(Timed gst-typefind-1.0 "$file" 2> /dev/null | sed 's/.* - //')
    [ "$found" != audio/x-tarvel ] && Pass "typefind, $file: $found" || Fail "typefind, $file: $found"
done

# A score with an error stops gst-launch-1.0 with the place and words of `trvplay check`.
printf 'Q0 1 2\nQ3 ] 4\n' > "$work/broken.trv"
checked=$("$trvplay" check "$work/broken.trv" 2>&1 | head -n 1 || true)
expected=${checked/: error: /: }
if Timed gst-launch-1.0 filesrc location="$work/broken.trv" ! trvdec ! fakesink > "$work/log" 2>&1; then
    Fail "an error: Timed gst-launch-1.0 exits 0"
elif [[ "$checked" == *": error: "* ]] && grep -qF "$expected" "$work/log"; then
    Pass "an error: $expected"
else
    Fail "an error: not '$expected': $(head -c 400 "$work/log")"
fi

mime=$work/mime
rm -rf "$mime"
mkdir -p "$mime/packages"
cp gstreamer/tarvel.xml "$mime/packages/"
if update-mime-database "$mime" > "$work/log" 2>&1 && grep -qx 'audio/x-tarvel:\*\.trv' "$mime/globs" &&
    grep -qx 'audio/x-tarvel text/plain' "$mime/subclasses"; then
    Pass "shared-mime-info: *.trv is audio/x-tarvel, a text/plain"
else
    Fail "shared-mime-info: $(head -c 300 "$work/log")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
