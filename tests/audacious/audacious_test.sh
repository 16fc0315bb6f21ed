#!/usr/bin/env bash
# Plays scores in a real headless Audacious through trv.so, with FileWriter as its output
# writing WAV files, and holds what it wrote and what its playlist shows against libtrv (the
# score_reference program) and the pinned PCM.
# Usage: tests/audacious/audacious_test.sh PLUGIN INPUT_DIR REFERENCE GROUP
#   PLUGIN     the built trv.so
#   INPUT_DIR  Audacious's Input folder, where PLUGIN is installed for the run and removed
#              afterwards (root needed; a trv.so already there is put back)
#   REFERENCE  the built score_reference
#   GROUP      playback | playlist | seeking | bad-input
# Runs in a temporary HOME, under a session bus of its own for audtool; every wait has a
# timeout. Prints a line per check and ends with `N passed, M failed`; exits 1 on a failure,
# and 77 (skipped) when INPUT_DIR may not be written, as for a user who is not root.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 PLUGIN INPUT_DIR REFERENCE GROUP" >&2
    exit 2
fi
if [ ! -w "$2" ]; then
    echo "$0: skipped: installing the plug-in into $2 needs root" >&2
    exit 77
fi
# Audacious and audtool show file names in the locale's character set: without a UTF-8 one
# (as where no LANG is set) a name such as ruído.trv would read ru?do.trv.
export LC_ALL=C.UTF-8
if [ -z "${TRV_AUDACIOUS_BUS:-}" ]; then
    TRV_AUDACIOUS_BUS=1 exec timeout 600 dbus-run-session -- bash "$0" "$@"
fi
plugin=$(realpath "$1")
inputDir=$2
reference=$(realpath "$3")
group=$4
cd "$(dirname "$0")/../.."
root=$PWD
pins=$root/tests/pins/pcm_pins.txt

work=$(mktemp -d)
installed=$inputDir/trv.so
saved=$work/trv.so.saved
audaciousPid=

# One run at a time may own the plug-in in the system's Input folder.
exec 9> /tmp/trv-audacious-input.lock
flock -w 300 9

Cleanup() {
    if [ -n "$audaciousPid" ]; then
        kill "$audaciousPid" 2> /dev/null || true
        wait "$audaciousPid" 2> /dev/null || true
    fi
    if [ -e "$saved" ]; then
        mv -f "$saved" "$installed"
    else
        rm -f "$installed"
    fi
    rm -rf "$work"
}
trap Cleanup EXIT
# A run that is stopped still takes the plug-in out of the system's folder.
trap 'exit 143' TERM INT HUP
if [ -e "$installed" ]; then
    cp -p "$installed" "$saved"
fi
cp "$plugin" "$installed.new"
mv -f "$installed.new" "$installed"

# Audacious without its interface. In a build with AddressSanitizer its runtime comes first
# (TRV_AUDACIOUS_PRELOAD), since the plug-in is instrumented and Audacious is not, and the
# blocks Audacious leaves to the end of the process are not reported.
audacious=(env "LD_PRELOAD=${TRV_AUDACIOUS_PRELOAD:-}"
    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" audacious -H)

passed=0
failed=0
Pass() {
    passed=$((passed + 1))
    echo "ok   $1"
}
Fail() {
    failed=$((failed + 1))
    echo "FAIL $*" >&2
}

# A fresh HOME in which Audacious plays to FileWriter, 16-bit WAV files named after the
# score (x.trv.wav) in $out, with nothing between the plug-in and the file that would change
# the samples.
NewHome() {
    export HOME=$work/home$((++homes))
    out=$HOME/out
    log=$HOME/audacious.log
    local config=$HOME/.config/audacious writer=$AUDACIOUS_OUTPUT/filewriter.so
    mkdir -p "$config/playlists" "$out"
    cat > "$config/config" << EOF
[audacious]
output_bit_depth=16
resume_playback_on_startup=TRUE
software_volume_control=FALSE
enable_replay_gain=FALSE

[filewriter]
fileext=0
file_path=file://$out
save_original=FALSE
filenamefromtags=FALSE
use_suffix=TRUE
prependnumber=FALSE
EOF
    cat > "$config/plugin-registry" << EOF
format 11
output $writer
stamp $(stat -c %Y "$writer")
version 48
flags 0
name FileWriter Plugin
domain audacious-plugins
priority 10
about 1
config 1
enabled 1
EOF
}
homes=0
AUDACIOUS_OUTPUT=$(dirname "$inputDir")/Output

# The URI of a local file.
Uri() {
    local LC_ALL=C path i c uri=file://
    path=$(realpath "$1")
    for ((i = 0; i < ${#path}; i++)); do
        c=${path:i:1}
        case $c in
        [A-Za-z0-9/._~-]) uri+=$c ;;
        *) uri+=$(printf '%%%02X' "'$c") ;;
        esac
    done
    echo "$uri"
}

# Starts Audacious in the background with the playlist SCORE..., playing the first from
# START_MS on, paused, when START_MS is given (through its resume-on-startup), and waits until
# audtool reaches it.
StartAudacious() {
    local start=$1 score
    shift
    {
        printf 'title=Scores\n'
        for score in "$@"; do
            printf 'uri=%s\n' "$(Uri "$score")"
        done
    } > "$HOME/.config/audacious/playlists/1000.audpl"
    printf 1000 > "$HOME/.config/audacious/playlists/order"
    if [ "$start" != - ]; then
        printf 'active 0\nplaying 0\nplaylist 0\nposition 0\nresume-state 2\nresume-time %s\n' \
            "$start" > "$HOME/.config/audacious/playlist-state"
    fi
    "${audacious[@]}" > "$log" 2>&1 &
    audaciousPid=$!
    WaitFor "Audacious answers audtool" Audtool version
}

Audtool() {
    timeout 10 audtool "$@"
}

# WaitFor WHAT COMMAND...: runs COMMAND until it succeeds, for at most 20 seconds.
WaitFor() {
    local what=$1 tries
    shift
    for ((tries = 0; tries < 200; tries++)); do
        if "$@" > /dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    Fail "timed out waiting until $what"
    return 1
}

StopAudacious() {
    Audtool shutdown || true
    if ! timeout 20 tail --pid="$audaciousPid" -f /dev/null; then
        Fail "Audacious did not shut down"
    fi
    wait "$audaciousPid" || Fail "Audacious exited with status $?: $(tail -n 3 "$log")"
    audaciousPid=
}

# The PCM of a WAV file FileWriter wrote, after checking its header says 44,100 Hz 16-bit
# stereo PCM; fails (returns 1) otherwise.
WavPcm() {
    local wav=$1 pcm=$2 size format
    size=$(stat -c %s "$wav")
    format=$(od -An -tx1 -j 20 -N 16 "$wav" | tr -d ' \n')
    if [ "$(head -c 4 "$wav")" != RIFF ] ||
        [ "$(dd if="$wav" bs=1 skip=8 count=8 2> /dev/null)" != "WAVEfmt " ] ||
        [ "$format" != 0100020044ac000010b1020004001000 ] ||
        [ "$(dd if="$wav" bs=1 skip=36 count=4 2> /dev/null)" != data ]; then
        Fail "$wav: not a 44,100 Hz 16-bit stereo WAV file"
        return 1
    fi
    tail -c +45 "$wav" > "$pcm"
    if [ "$(od -An -tu4 -j 40 -N 4 "$wav" | tr -d ' ')" != $((size - 44)) ]; then
        Fail "$wav: the data chunk's size is not the file's rest"
        return 1
    fi
}

# SameBytes WHAT A B: A and B hold the same bytes.
SameBytes() {
    if cmp -s "$2" "$3"; then
        Pass "$1"
    else
        Fail "$1: $(cmp "$2" "$3" 2>&1 | head -n 1)" \
            "($(stat -c %s "$2") and $(stat -c %s "$3") bytes)"
    fi
}

# The pinned scores, as "SCORE MS BYTES SHA256" lines.
PinnedScores() {
    grep -v '^#' "$pins" | awk 'NF == 4'
}

# Every pinned score played from start to end in one run of Audacious: each WAV file holds
# the pinned PCM, which is also what libtrv reads.
TestPlayback() {
    local scores=() score ms bytes sha pcm=$work/pcm.raw ref=$work/reference.raw
    NewHome
    while read -r score ms bytes sha; do
        scores+=("$root/$score")
    done < <(PinnedScores)
    if ! timeout 120 "${audacious[@]}" -q "${scores[@]}" > "$log" 2>&1; then
        Fail "audacious -H -q over the pinned scores exits $?: $(tail -n 3 "$log")"
        return
    fi
    while read -r score ms bytes sha; do
        local wav=$out/$(basename "$score").wav
        if [ ! -f "$wav" ]; then
            Fail "$score: Audacious wrote no WAV file"
            continue
        fi
        WavPcm "$wav" "$pcm" || continue
        if [ "$(stat -c %s "$pcm")" != "$bytes" ] ||
            [ "$(sha256sum < "$pcm" | cut -d ' ' -f 1)" != "$sha" ]; then
            Fail "$score: Audacious played other PCM than the pinned ($(stat -c %s "$pcm") bytes)"
            continue
        fi
        "$reference" pcm "$score" 0 > "$ref"
        SameBytes "$score: Audacious plays the pinned PCM, the library's" "$pcm" "$ref"
    done < <(PinnedScores)
}

# TupleField FIELD ENTRY: the field of a playlist entry (1-based) as audtool prints it.
TupleField() {
    Audtool playlist-tuple-data "$1" "$2"
}

# A huge score: longer than the 16 MB that Audacious's whole-file read stops at, and about 200
# hours long: melody.trv's eight bars over and over.
MakeHugeScore() {
    awk -v times=45000 'NR <= 9 { print; next }
        { body = body $0 "\n" }
        END { for (i = 0; i < times; i++) printf "%s", body }' "$root/examples/melody.trv" > "$1"
}

# What Audacious's playlist shows of scores, read through audtool: the title is the file's
# name, the length exact, the codec, quality, channels and bitrate fixed, the comment the
# score's summary; a huge score has its length too.
TestPlaylist() {
    local scores=() names=() score entry expected dir=$work/scores
    NewHome
    mkdir -p "$dir"
    cp "$root/examples/melody.trv" "$dir/Morning walk 100% (take 2).trv"
    cp "$root/examples/groove.trv" "$dir/GROOVE.TRV"
    cp "$root/tests/pins/scores/noise.trv" "$dir/ruído.trv"
    MakeHugeScore "$dir/huge.trv"
    scores=("$dir/Morning walk 100% (take 2).trv" "$dir/GROOVE.TRV" "$dir/ruído.trv"
        "$root/examples/chorale.trv" "$dir/huge.trv")
    StartAudacious - "${scores[@]}"
    for ((entry = 1; entry <= ${#scores[@]}; entry++)); do
        score=${scores[entry - 1]}
        if ! WaitFor "$(basename "$score") has a codec" test -n "$(TupleField codec "$entry")"; then
            continue
        fi
        Check "$score: title" "$(basename "$score")" "$(TupleField title "$entry")"
        Check "$score: length" "$("$reference" length "$score")" "$(TupleField length "$entry")"
        Check "$score: codec" "Tarvel score" "$(TupleField codec "$entry")"
        Check "$score: quality" lossless "$(TupleField quality "$entry")"
        Check "$score: channels" 2 "$(TupleField channels "$entry")"
        Check "$score: bitrate" 1411 "$(TupleField bitrate "$entry")"
        expected=$("$reference" describe "$score")
        Check "$score: comment" "$expected" "$(TupleField comment "$entry")"
    done
    StopAudacious
}

# Check WHAT EXPECTED ACTUAL
Check() {
    if [ "$2" = "$3" ]; then
        Pass "$1 is $2"
    else
        Fail "$1 is [$3], not [$2]"
    fi
}

# What a seek leaves in the WAV file: Audacious starts SCORE paused at START_MS, seeks to
# SEEK_S seconds through audtool while paused (unless SEEK_S is -), and plays on to the end.
# The file holds the PCM from START_MS for as long as Audacious played before the seek, then
# exactly the PCM from the seek's frame to the end.
SeekCase() {
    local score=$1 start=$2 seek=$3 seekMs pcm=$work/pcm.raw tail=$work/tail.raw
    local rest=$work/rest.raw headBytes what
    NewHome
    StartAudacious "$start" "$score"
    WaitFor "$score is paused at $start ms" Audtool playback-paused || return
    if [ "$seek" = - ]; then
        seekMs=$start
        what="started at $start ms, plays the PCM from frame floor(ms x 44.1)"
    else
        # Audacious holds a seek to the length it was given.
        seekMs=$(awk -v s="$seek" -v l="$("$reference" length "$score")" \
            'BEGIN { ms = int(s * 1000 + 0.5); printf "%d", ms < l ? ms : l }')
        what="from $start ms, a seek to $seek s plays the PCM from frame floor(ms x 44.1)"
        Audtool playback-seek "$seek"
    fi
    Audtool playback-playpause
    WaitFor "$score ends" Audtool playback-stopped || return
    StopAudacious
    WavPcm "$out/$(basename "$score").wav" "$pcm" || return
    "$reference" pcm "$score" "$seekMs" > "$tail"
    headBytes=$(($(stat -c %s "$pcm") - $(stat -c %s "$tail")))
    if [ "$headBytes" -lt 0 ]; then
        Fail "$score: $what: $(stat -c %s "$pcm") bytes played, fewer than from the seek on"
        return
    fi
    if ! cmp -s -n "$headBytes" "$pcm" <("$reference" pcm "$score" "$start"); then
        Fail "$score: from $start ms: the $headBytes bytes before the seek" \
            "are not the PCM from there"
        return
    fi
    tail -c +$((headBytes + 1)) "$pcm" > "$rest"
    SameBytes "$score: $what" "$rest" "$tail"
}

# Seeks as Audacious asks them (the first at the start of playback, the others through
# audtool, forward, back, into the last block and past the end), and a stop while the output
# waits.
TestSeeking() {
    local huge=$work/huge.trv length
    SeekCase "$root/examples/two-voices.trv" 7777 -
    SeekCase "$root/examples/chorale.trv" 5000 12.345
    SeekCase "$root/examples/rondo.trv" 15000 0
    SeekCase "$root/tests/pins/scores/tempo_steps.trv" 1000 3.108
    SeekCase "$root/tests/pins/scores/percussion.trv" 0 1000
    MakeHugeScore "$huge"
    length=$("$reference" length "$huge")
    SeekCase "$huge" $((length - 1500)) \
        "$(awk -v l="$length" 'BEGIN { printf "%.3f", (l - 800) / 1000 }')"

    NewHome
    StartAudacious 3000 "$root/examples/journey.trv"
    WaitFor "journey.trv is paused" Audtool playback-paused || return
    Audtool playback-stop
    if WaitFor "a stop ends playback" Audtool playback-stopped; then
        Pass "a stop while paused ends playback"
    fi
    StopAudacious
}

# Files that are no score, and a score that goes away after it was listed: Audacious lists
# them as unreadable with the compiler's LINE:COLUMN: MESSAGE in its log, plays nothing for
# them (no WAV file of silence), and plays the next score; what compiles plays as libtrv reads
# it.
TestBadInput() {
    local dir=$work/bad score error wav pcm=$work/pcm.raw ref=$work/ref.raw good
    local bytes
    mkdir -p "$dir"
    : > "$dir/empty.trv"
    printf '/ only a comment\n   \n' > "$dir/comment-only.trv"
    printf '=88\nYB LC\nI 0 2 4 V\n' > "$dir/cut-short.trv"
    printf '=00\nQ 0 2 4\n' > "$dir/tempo-zero.trv"
    printf 'Q 0 R 7F\n' > "$dir/unknown-pattern.trv"
    bytes=$(printf '\\%03o' $(seq 0 255))
    printf "$bytes$bytes" > "$dir/every-byte.trv"
    head -c 2048 /bin/sh > "$dir/binary.trv"
    head -c 1000 "$root/examples/rondo.trv" > "$dir/truncated.trv"
    good=$root/tests/pins/scores/decay.trv
    NewHome
    if ! timeout 60 "${audacious[@]}" -q "$dir"/*.trv "$good" > "$log" 2>&1; then
        Fail "audacious -H -q over bad input exits $?: $(tail -n 3 "$log")"
        return
    fi
    for score in "$dir"/*.trv; do
        wav=$out/$(basename "$score").wav
        if error=$("$reference" error "$score"); then
            if [ -e "$wav" ] && [ "$(stat -c %s "$wav")" -gt 44 ]; then
                Fail "$score does not compile, yet Audacious wrote $(stat -c %s "$wav") bytes"
            elif ! grep -qF "$score:$error" "$log" &&
                ! grep -qF "$score: ${error#0:0: }" "$log"; then
                Fail "$score: the log does not say $error"
            else
                Pass "$score: unreadable, nothing played, the log says ${error%%$'\n'*}"
            fi
        elif [ -f "$wav" ] && WavPcm "$wav" "$pcm"; then
            "$reference" pcm "$score" 0 > "$ref"
            SameBytes "$score compiles, and plays as the library reads it" "$pcm" "$ref"
        else
            Fail "$score compiles, but Audacious wrote no WAV file"
        fi
    done
    if [ -f "$out/decay.trv.wav" ] && WavPcm "$out/decay.trv.wav" "$pcm"; then
        "$reference" pcm "$good" 0 > "$ref"
        SameBytes "the score after the bad input plays" "$pcm" "$ref"
    else
        Fail "the score after the bad input was not played"
    fi

    NewHome
    cp "$root/examples/melody.trv" "$dir/vanishing.trv"
    StartAudacious - "$dir/vanishing.trv" "$good"
    WaitFor "vanishing.trv is listed" test -n "$(TupleField codec 1)" || return
    rm "$dir/vanishing.trv"
    Audtool playlist-jump 1
    Audtool playback-play
    WaitFor "decay.trv is played after the vanished score" test -f "$out/decay.trv.wav" || return
    WaitFor "playback ends" Audtool playback-stopped || return
    StopAudacious
    if [ -e "$out/vanishing.trv.wav" ] && [ "$(stat -c %s "$out/vanishing.trv.wav")" -gt 44 ]; then
        Fail "a score gone before playing left $(stat -c %s "$out/vanishing.trv.wav") bytes"
    else
        Pass "a score gone before playing plays nothing, and the next one plays"
    fi
}

case $group in
playback) TestPlayback ;;
playlist) TestPlaylist ;;
seeking) TestSeeking ;;
bad-input) TestBadInput ;;
*)
    echo "$0: no group $group" >&2
    exit 2
    ;;
esac
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
