#!/usr/bin/env bash
# Plays every score of tests/pins/pcm_pins.txt with a player and checks the raw PCM's length in
# bytes and its SHA-256, and the length that `info` reports, against the pins; checks too that
# every score in examples/ and tests/pins/scores/ has a pin.
# Usage: tests/pins/check_pins.sh PLAYER [ARGUMENT...]
#   PLAYER ARGUMENT... runs trvplay, e.g. build/plain/bin/trvplay, or
#   wine build/windows/bin/trvplay.exe; it runs in the repository's root, where the table's
#   paths start.
# Prints a line per check and ends with `N passed, M failed`; exits 1 on any failure.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 PLAYER [ARGUMENT...]" >&2
    exit 2
fi
player=("$@")
if [[ "${player[0]}" == */* ]]; then
    player[0]=$(realpath "${player[0]}")
fi
cd "$(dirname "$0")/../.."
table=tests/pins/pcm_pins.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

Pass() {
    passed=$((passed + 1))
    echo "ok   $1"
}

Fail() {
    failed=$((failed + 1))
    echo "FAIL $1" >&2
}

# CheckScore SCORE MS BYTES SHA256
CheckScore() {
    local score=$1 ms=$2 bytes=$3 sha=$4 raw=$work/pcm.raw status=0 info actualBytes actualSha
    if [ ! -f "$score" ]; then
        Fail "$score: pinned, but there is no such score"
        return
    fi
    "${player[@]}" render --raw -o - "$score" > "$raw" 2> "$work/stderr" || status=$?
    if [ "$status" -ne 0 ]; then
        Fail "$score: render exits $status: $(head -c 200 "$work/stderr")"
        return
    fi
    actualBytes=$(stat -c %s "$raw")
    actualSha=$(sha256sum < "$raw" | cut -d ' ' -f 1)
    info=$("${player[@]}" info "$score" 2> /dev/null | tr -d '\r' | cut -f 1) || true
    if [ "$actualBytes" != "$bytes" ]; then
        Fail "$score: the PCM is $actualBytes bytes long, pinned $bytes"
    elif [ "$actualSha" != "$sha" ]; then
        Fail "$score: the PCM's SHA-256 is $actualSha, pinned $sha"
    elif [ "$info" != "$ms" ]; then
        Fail "$score: info gives the length $info ms, pinned $ms"
    else
        Pass "$score: PCM and length as pinned"
    fi
}

declare -A pinned=()
while read -r score ms bytes sha rest; do
    [[ -z "$score" || "$score" == \#* ]] && continue
    if [ -z "$sha" ] || [ -n "$rest" ]; then
        Fail "$table: malformed line for $score"
        continue
    fi
    if [ -n "${pinned[$score]:-}" ]; then
        Fail "$score: pinned twice"
        continue
    fi
    pinned[$score]=1
    CheckScore "$score" "$ms" "$bytes" "$sha"
done < "$table"

for score in examples/*.trv tests/pins/scores/*.trv; do
    [ -e "$score" ] || continue
    [ -n "${pinned[$score]:-}" ] || Fail "$score: has no pin in $table"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
