#!/usr/bin/env bash
# The library as a program outside the project finds it: installed with cmake --install into a
# temporary prefix, libtrv.so exports exactly the trv_ names under its SONAME, and the program
# of docs/library.md (through pkg-config, as C99 with every warning an error) and a CMake
# project (through find_package) build against it and read what trvplay renders.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
libdir=$(find "$prefix" -name 'libtrv.so.*.*' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || fail "no libtrv.so installed"
for file in "$prefix/include/trv/trv.h" "$prefix/include/trv/version.h" "$libdir/libtrv.a" \
    "$libdir/pkgconfig/trv.pc" "$libdir/cmake/trv/trvConfig.cmake"; do
    [ -f "$file" ] || fail "missing $file"
done

soname=$(readelf -d "$libdir/libtrv.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[[ "$soname" =~ ^libtrv\.so\.[0-9]+$ ]] || fail "SONAME is '$soname'"
[ -e "$libdir/$soname" ] || fail "no $soname beside libtrv.so"
exports=$(nm -D --defined-only "$libdir/libtrv.so" | awk '{print $3}' | sed 's/@.*//' | sort -u)
others=$(grep -v '^trv_' <<< "$exports" | grep -v '^TRV_' || true)
[ -z "$others" ] || fail "exports beyond trv_: $others"
for name in trv_version trv_song_open_memory trv_song_open_file trv_player_read \
    trv_player_seek trv_check_memory; do
    grep -qx "$name" <<< "$exports" || fail "does not export $name"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
sed -n '/^```c$/,/^```$/p' "$source/docs/library.md" | sed '1d;$d' > "$work/play.c"
[ -s "$work/play.c" ] || fail "no program in docs/library.md"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic "$work/play.c" $(pkg-config --cflags --libs trv) \
    -o "$work/play"
score=$source/examples/two-voices.trv
"$build/bin/trvplay" render --raw "$score" -o "$work/expected.raw"
LD_LIBRARY_PATH=$libdir "$work/play" "$score" > "$work/whole.raw" 2> "$work/play.err"
cmp "$work/expected.raw" "$work/whole.raw" || fail "the program's PCM differs from trvplay's"
grep -q "libtrv $(pkg-config --modversion trv)" "$work/play.err" || fail "version: $(cat "$work/play.err")"
frame=54321
LD_LIBRARY_PATH=$libdir "$work/play" "$score" $frame > "$work/tail.raw" 2> /dev/null
tail -c +$((frame * 4 + 1)) "$work/expected.raw" | cmp - "$work/tail.raw" ||
    fail "the PCM from frame $frame differs"
printf 'Q 1 ]' > "$work/bad.trv"
if LD_LIBRARY_PATH=$libdir "$work/play" "$work/bad.trv" > /dev/null 2> "$work/bad.err"; then
    fail "a score that does not compile was played"
fi
grep -q "bad.trv:1:5: error: " "$work/bad.err" || fail "error: $(cat "$work/bad.err")"

cmake -S "$source/tests/library/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    > "$work/consumer.log"
cmake --build "$work/consumer" >> "$work/consumer.log"
LD_LIBRARY_PATH=$libdir "$work/consumer/consumer" || fail "the CMake consumer failed"
echo "install_test: ok"
