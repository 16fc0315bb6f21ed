#!/usr/bin/env bash
# Benchmark of trvplay render's formats: a three-minute score of sixteen sounding voices
# rendered to FLAC at the default level beside the flac program encoding the same WAV at that
# level (target: at most 1.1 times its time), to WAV beside raw PCM (the same path without a
# header: target at most 1.05 times), and to Ogg Vorbis and Opus, in multiples of real time.
# Each figure is the best of RUNS runs (default 5) of wall time.
# Usage: bench/formats_bench.sh [BUILD_DIR]   (default build/plain; needs the flac program)
set -euo pipefail

build=${1:-build/plain}
player=$build/bin/trvplay
runs=${RUNS:-5}
Die() {
    echo "formats_bench: $1" >&2
    exit 1
}
command -v flac > /dev/null || Die "needs the flac program (scripts/setup.sh test)"
[ -x "$player" ] || Die "no $player; build first"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sixteen voices on five harmonic Instruments, a new quarter-note chord on every voice at every
# beat: four bars played PASSES times (16: 2 minutes 59 s).
WriteScore() { # PASSES FILE
    {
        echo "JAS90000000F JBSF5000000F JCS97530000F JDSF7A42000B JES80808080F"
        echo "V0 YA V1 YB V2 YC V3 YD V4 YE V5 YA V6 YB V7 YC V8 YD V9 YE VA YA VB YB VC YC VD YD" \
            "VE YE VF YA"
        for pass in $(seq "$1"); do
            for start in 0 2 4 6; do
                bar=""
                for voice in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do
                    chord=""
                    for step in 0 1 2 3; do
                        chord+=$(printf '%X' $(( (16#$voice * 3 + start + step) % 16 )))
                    done
                    bar+="V$voice Q$chord "
                done
                echo "${bar}M"
            done
        done
    } > "$2"
}
WriteScore 16 "$work/sixteen.trv"
# WAV and raw PCM are written so fast that they take a Song eight times as long to measure.
WriteScore 128 "$work/long.trv"
Seconds() { # SCORE
    echo $(( $("$player" info "$1" | cut -f1) / 1000 ))
}
seconds=$(Seconds "$work/sixteen.trv")
long_seconds=$(Seconds "$work/long.trv")

Calculate() { # EXPRESSION: awk's arithmetic, so that nothing beyond the base system is needed
    awk "BEGIN { print $1 }"
}

# The best wall time of the command over the runs, in seconds.
Best() {
    local best=1e9 run start end
    for run in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s.%N)
        best=$(Calculate "($end - $start) < $best ? $end - $start : $best")
    done
    echo "$best"
}

"$player" render -q "$work/sixteen.trv" -o "$work/song.wav"
flac_render=$(Best "$player" render -q "$work/sixteen.trv" -o "$work/song.flac")
flac_program=$(Best flac -f -s -5 "$work/song.wav" -o "$work/flac.flac")
wav_render=$(Best "$player" render -q "$work/long.trv" -o "$work/long.wav")
raw_render=$(Best "$player" render -q "$work/long.trv" -o "$work/long.raw")
vorbis_render=$(Best "$player" render -q "$work/sixteen.trv" -o "$work/song.ogg")
opus_render=$(Best "$player" render -q "$work/sixteen.trv" -o "$work/song.opus")

Figure() { # NAME SECONDS [SONG_SECONDS]
    printf '%-34s %7.3f s %8.0fx real time\n' "$1" "$2" "$(Calculate "${3:-$seconds} / $2")"
}
echo "a ${seconds}-second score of sixteen voices, best of $runs runs, $(nproc) cores"
Figure "render to FLAC (level 5)" "$flac_render"
Figure "flac -5 of the same WAV" "$flac_program"
printf '%-34s %7.2fx   (target at most 1.10x)\n' "FLAC render / flac program" \
    "$(Calculate "$flac_render / $flac_program")"
Figure "render to WAV (${long_seconds} s)" "$wav_render" "$long_seconds"
Figure "render to raw PCM (${long_seconds} s)" "$raw_render" "$long_seconds"
printf '%-34s %7.2fx   (target at most 1.05x)\n' "WAV render / raw render" \
    "$(Calculate "$wav_render / $raw_render")"
Figure "render to Ogg Vorbis (quality 3)" "$vorbis_render"
Figure "render to Opus (96 kbit/s)" "$opus_render"
