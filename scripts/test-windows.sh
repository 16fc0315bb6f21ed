#!/usr/bin/env bash
# Cross-builds the 32-bit Windows plug-in and player with mingw-w64 and checks them under Wine:
# the DLL's export and import tables, the Windows test suites, every score played by
# trvplay.exe against the Linux build, byte for byte, and the pinned PCM.
# Installs what it needs when it is missing. Builds in build/test/windows and, for the Linux
# player, build/test/plain (the plain build of scripts/test.sh). JOBS=N as for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
windows=build/test/windows
linux=build/test/plain
objdump=i686-w64-mingw32-objdump
# System DLLs a Windows machine always has; the runtime is linked into the binaries.
system_dlls='^(kernel32|user32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'

. scripts/checks.sh

# Every Windows program runs under this cap, so that a hang is a failure instead of a stuck run;
# each of them needs a few seconds at most.
Wine() {
    timeout 300 wine "$@"
}

BuildWindows() {
    echo "== building $windows"
    cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$windows.configure.log"
    cmake --build "$windows" -j "$jobs"
}

BuildLinuxPlayer() {
    echo "== building the Linux player in $linux"
    cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$linux.configure.log"
    cmake --build "$linux" -j "$jobs" --target trvplay in_trv
}

# A Wine prefix of our own, thrown away at the end, so that nothing of the user's is touched.
StartWine() {
    WINEPREFIX=$(mktemp -d)
    export WINEPREFIX
    export WINEDEBUG=-all
    # No Mono or Gecko: nothing here needs them, and asking for them would stop wineboot.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine gives a Unix file its name in the locale's character set: without a UTF-8 one (as
    # where no LANG is set) a name outside the code page cannot be made.
    export LC_ALL=C.UTF-8
    # No desktop: a message box or a crash dialog would wait for a click that never comes.
    unset DISPLAY WAYLAND_DISPLAY
    trap StopWine EXIT
    echo "== starting Wine in $WINEPREFIX"
    wineboot --init > /dev/null 2>&1
}

StopWine() {
    wineserver -k > /dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$work"
}

# The DLL's tables: the undecorated entry points, imports from system DLLs only.
ExportNames() {
    "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p'
}

ImportNames() {
    "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

entryPoints='winampGetExtendedFileInfo
winampGetExtendedFileInfoW
winampGetExtendedRead_close
winampGetExtendedRead_getData
winampGetExtendedRead_open
winampGetExtendedRead_openW
winampGetExtendedRead_setTime
winampGetInModule2'

ExportsOnlyTheEntryPoints() {
    [ "$(ExportNames "$1" | LC_ALL=C sort)" = "$entryPoints" ]
}

ImportsOnlySystemDlls() {
    local names
    names=$(ImportNames "$1")
    [ -n "$names" ] || return 1
    ! echo "$names" | tr 'A-Z' 'a-z' | grep -Evq "$system_dlls"
}

IsPe32ForI386() {
    "$objdump" -f "$1" | grep -q 'file format pei-i386'
}

# A host loads many plug-ins; one that cannot move from its preferred base may fail to load.
IsRelocatable() {
    "$objdump" -h "$1" | grep -q '[[:space:]]\.reloc[[:space:]]'
}

CheckBinaries() {
    local dll=$windows/bin/in_trv.dll exe=$windows/bin/trvplay.exe
    Check "in_trv.dll is a 32-bit x86 DLL" IsPe32ForI386 "$dll"
    Check "in_trv.dll exports winampGetInModule2, the extended entry points and nothing else" \
        ExportsOnlyTheEntryPoints "$dll"
    Check "in_trv.dll imports only system DLLs" ImportsOnlySystemDlls "$dll"
    Check "in_trv.dll carries its relocations" IsRelocatable "$dll"
    Check "trvplay.exe imports only system DLLs" ImportsOnlySystemDlls "$exe"
}

# The table checks must reject what they exist to catch: an export list with one name too many
# or one missing, and an import of a runtime DLL.
CheckTheChecks() {
    local fake=$work/fake.dll name
    : > "$work/fake.c"
    for name in extra $entryPoints; do
        printf 'int __declspec(dllexport) %s(void) { return 0; }\n' "$name" >> "$work/fake.c"
    done
    i686-w64-mingw32-gcc -shared -o "$fake" "$work/fake.c"
    Check "the export check rejects a further export" Not ExportsOnlyTheEntryPoints "$fake"
    printf 'int __declspec(dllexport) winampGetInModule2(void) { return 0; }\n' > "$work/one.c"
    i686-w64-mingw32-gcc -shared -o "$work/one.dll" "$work/one.c"
    Check "the export check rejects a missing entry point" Not ExportsOnlyTheEntryPoints \
        "$work/one.dll"
    printf '#include <pthread.h>\nvoid* Own(void) { return (void*)pthread_self(); }\n' \
        > "$work/threaded.c"
    i686-w64-mingw32-gcc-posix -shared -o "$work/threaded.dll" "$work/threaded.c" -lpthread
    Check "the import check rejects a runtime DLL" Not ImportsOnlySystemDlls "$work/threaded.dll"
}

RunWindowsSuites() {
    local suite
    for suite in "$windows"/bin/*_tests.exe; do
        [ -e "$suite" ] || continue
        Check "$(basename "$suite") under Wine" Wine "$suite" --gtest_brief=1
    done
}

# Plays SCORE with both players; the WAV files and the info lines must be the same.
# trvplay.exe renders through the DLL's extended read (--extended-read) and, with --playback,
# through its module record; both must give the Linux build's bytes, which its library gives.
CompareScore() {
    local score=$1 name
    name=$(basename "$score" .trv)
    local linuxWav=$work/$name.linux.wav windowsWav=$work/$name.windows.wav
    local playedWav=$work/$name.played.wav
    local linuxStatus=0 windowsStatus=0 playedStatus=0
    "$linux/bin/trvplay" render "$score" -o "$linuxWav" 2> /dev/null || linuxStatus=$?
    Wine "$windows/bin/trvplay.exe" render --extended-read "$score" -o "$windowsWav" 2> /dev/null ||
        windowsStatus=$?
    Wine "$windows/bin/trvplay.exe" render --playback "$score" -o "$playedWav" 2> /dev/null ||
        playedStatus=$?
    if [ "$linuxStatus" -ne 0 ]; then
        Fail "$score: the Linux player failed ($linuxStatus)"
    elif [ "$windowsStatus" -ne 0 ] || [ "$playedStatus" -ne 0 ]; then
        Fail "$score: trvplay.exe render exits $windowsStatus, with --playback $playedStatus"
    else
        Check "$score: the same WAV from both builds, read" cmp -s "$linuxWav" "$windowsWav"
        Check "$score: the same WAV from both builds, played" cmp -s "$linuxWav" "$playedWav"
    fi
    rm -f "$linuxWav" "$windowsWav" "$playedWav"
    Check "$score: the same info line from both builds" SameInfo "$score"
}

# The Windows build's titles follow the last backslash, the Linux build's the last slash: each
# is given the score's path in its own form.
SameInfo() {
    local linuxLine windowsLine windowsPaths=() score
    for score in "$@"; do windowsPaths+=("${score//\//\\}"); done
    linuxLine=$("$linux/bin/trvplay" info "$@") || return 1
    windowsLine=$(Wine "$windows/bin/trvplay.exe" info "${windowsPaths[@]}" | tr -d '\r') ||
        return 1
    [ -n "$linuxLine" ] && [ "$linuxLine" = "$windowsLine" ]
}

# Standard output must carry the bytes as they are: without binary mode every LF byte of the
# PCM would become CR LF.
SameWavOnStandardOutput() {
    local score=$1
    "$linux/bin/trvplay" render "$score" -o - > "$work/stdout.linux.wav" 2> /dev/null &&
        Wine "$windows/bin/trvplay.exe" render "$score" -o - > "$work/stdout.windows.wav" \
            2> /dev/null &&
        cmp -s "$work/stdout.linux.wav" "$work/stdout.windows.wav"
}

# A stretch reached through the extended read's setTime and through the plug-in's seek: the same
# bytes from both builds, and not empty.
SameStretch() {
    local score=$1
    "$linux/bin/trvplay" render "$score" --raw --from 1234 --to 5678 -o "$work/stretch.linux.raw" \
        2> /dev/null &&
        Wine "$windows/bin/trvplay.exe" render --extended-read "$score" --raw --from 1234 \
            --to 5678 -o "$work/stretch.windows.raw" 2> /dev/null &&
        Wine "$windows/bin/trvplay.exe" render --playback "$score" --raw --from 1234 --to 5678 \
            -o "$work/stretch.played.raw" 2> /dev/null &&
        [ -s "$work/stretch.linux.raw" ] &&
        cmp -s "$work/stretch.linux.raw" "$work/stretch.windows.raw" &&
        cmp -s "$work/stretch.linux.raw" "$work/stretch.played.raw"
}

# Wine's status for trvplay.exe ARGS..., with its output thrown away.
WindowsStatus() {
    local status=0
    Wine "$windows/bin/trvplay.exe" "$@" > /dev/null 2>&1 || status=$?
    echo "$status"
}

ExitsWith() {
    local expected=$1
    shift
    [ "$(WindowsStatus "$@")" -eq "$expected" ]
}

CheckFailures() {
    local missing=$work/no_such_score.trv
    Check "trvplay.exe render of a missing file exits 1" \
        ExitsWith 1 render "$missing" -o "$work/x.wav"
    Check "trvplay.exe info of a missing file exits 1" ExitsWith 1 info "$missing"
    Check "a missing file leaves no WAV behind" test ! -e "$work/x.wav"
    printf 'V1 Q 1 2 ]\n' > "$work/broken.trv"
    Check "trvplay.exe render of a score that does not compile exits 1" \
        ExitsWith 1 render "$work/broken.trv" -o "$work/x.wav"
    Check "a score that does not compile leaves no WAV behind" test ! -e "$work/x.wav"
    Check "trvplay.exe info prints -1 for a missing file" InfoSaysMinusOne "$missing"
    Check "trvplay.exe with bad usage exits 2" ExitsWith 2 render
}

# trvplay.exe check must place and word every error and warning as the Linux build does, and
# exit with the same status.
SameCheck() {
    local linuxOut windowsOut linuxStatus=0 windowsStatus=0
    linuxOut=$("$linux/bin/trvplay" check "$@" 2>&1) || linuxStatus=$?
    windowsOut=$(Wine "$windows/bin/trvplay.exe" check "$@" 2>&1 | tr -d '\r') || windowsStatus=$?
    [ -n "$linuxOut" ] && [ "$linuxOut" = "$windowsOut" ] && [ "$linuxStatus" = "$windowsStatus" ]
}

CheckDiagnostics() {
    printf 'Q 1\r\n\tV\xe9 2 M1>2 3\r\n(Q 4 M )1 Z\t' > "$work/trap.trv"
    printf 'Q 1 M/ bar 4\r\n' > "$work/slash.trv"
    Check "trvplay.exe check says what the Linux build says" SameCheck examples/*.trv \
        tests/pins/scores/*.trv "$work/trap.trv" "$work/slash.trv" "$work/no_such_score.trv"
}

InfoSaysMinusOne() {
    local line
    line=$(Wine "$windows/bin/trvplay.exe" info "$1" 2> /dev/null | tr -d '\r') || true
    [[ "$line" == -1$'\t'* ]]
}

# The long score: 320 bars of a W:. (224 ticks) at 16 steps per tick and 426 frames a step, three
# hours, far more than any machine renders. --to cuts it after 100 ms.
longBar='V1 W:.1 V2 W:.5 M '
cutFrames=4410

# WriteBars FILE BARS REPEATS
WriteBars() {
    local body='' i
    for i in $(seq "$2"); do body+=$longBar; done
    printf '=FF NT (%s)%d\n' "$body" "$3" > "$1"
}

# The cut ends the playback in the middle of the Song: trvplay.exe returns 0 with exactly the
# Song's first frames written, the same bytes as the Linux build reads.
CutRenderIsTheSongsStart() {
    local score=$work/long.trv raw=$work/cut.windows.raw linuxRaw=$work/cut.linux.raw
    WriteBars "$score" 32 9
    Wine "$windows/bin/trvplay.exe" render --playback "$score" --raw --to 100 -o "$raw" 2> /dev/null ||
        return 1
    "$linux/bin/trvplay" render "$score" --raw --to 100 -o "$linuxRaw" 2> /dev/null || return 1
    [ "$(stat -c %s "$raw")" -eq $((cutFrames * 4)) ] && cmp -s "$raw" "$linuxRaw"
}

# A Windows path, relative or with a drive, reads the same file; the title is the name after the
# last backslash.
WindowsPathsGiveTheFileNameAsTitle() {
    local score=$1 length expected actual
    length=$("$linux/bin/trvplay" info "$score" | cut -f 1) || return 1
    expected=$(printf '%s\t%s\n%s\t%s' "$length" "$(basename "$score")" \
        "$length" "$(basename "$score")")
    actual=$(Wine "$windows/bin/trvplay.exe" info "${score//\//\\}" \
        "$(winepath -w "$PWD/$score" 2> /dev/null)" | tr -d '\r') || return 1
    [ "$actual" = "$expected" ]
}

RenderTakesWindowsPaths() {
    local score=$1 target=$work/windows_path.wav
    Wine "$windows/bin/trvplay.exe" render "${score//\//\\}" -o "$(winepath -w "$target")" \
        2> /dev/null &&
        "$linux/bin/trvplay" render "$score" -o "$work/windows_path.linux.wav" 2> /dev/null &&
        cmp -s "$target" "$work/windows_path.linux.wav"
}

# A finished WAV replaces an existing file of its name, which a plain rename on Windows refuses.
RenderReplacesAnExistingFile() {
    local first=$1 second=$2 target=$work/replaced.wav
    Wine "$windows/bin/trvplay.exe" render "$first" -o "$target" 2> /dev/null &&
        Wine "$windows/bin/trvplay.exe" render "$second" -o "$target" 2> /dev/null &&
        "$linux/bin/trvplay" render "$second" -o "$work/replaced.linux.wav" 2> /dev/null &&
        cmp -s "$target" "$work/replaced.linux.wav"
}

CompareScores() {
    local score scores=()
    python3 tests/windows/generate_scores.py "$work/generated" 12
    for score in examples/*.trv bench/windows/*.trv "$work"/generated/*.trv; do
        [ -e "$score" ] && scores+=("$score")
    done
    Check "there are scores to compare" test ${#scores[@]} -gt 0
    for score in "${scores[@]}"; do
        CompareScore "$score"
    done
    if [ ${#scores[@]} -gt 0 ]; then
        Check "the same info lines for all scores in one call" SameInfo "${scores[@]}"
        Check "the same WAV on standard output from both builds" \
            SameWavOnStandardOutput "${scores[0]}"
        Check "trvplay.exe info takes Windows paths and names the file after the last backslash" \
            WindowsPathsGiveTheFileNameAsTitle "${scores[0]}"
        Check "the same stretch after a seek from both builds" SameStretch "${scores[0]}"
        Check "trvplay.exe render takes Windows paths for the score and the WAV" \
            RenderTakesWindowsPaths "${scores[0]}"
        Check "trvplay.exe render replaces an existing WAV" \
            RenderReplacesAnExistingFile "${scores[0]}" "${scores[-1]}"
    fi
}

# Seconds COMMAND...: the wall time COMMAND takes, its output thrown away.
Seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

# Two scores of about 1 MB with the same notes: one Pattern of a million Rows, whose Rows and
# events a length query grows thousands of times, and the same in short bars, which grow
# nothing. Growing must not copy the blocks each time, which the Windows heap made quadratic
# (seconds for 1 MB, minutes for 4 MB), so under Wine the long Pattern should cost about what
# the bars cost. A report, not a test: the times depend on the machine; the info lines are
# compared.
ReportLongPatternTiming() {
    local long=$work/long_pattern.trv bars=$work/short_bars.trv
    local longLinux barsLinux longWindows barsWindows
    python3 -c 'import sys; sys.stdout.write("(Q" + "C D C D C D C " * 75000 + ")1")' > "$long"
    python3 -c 'import sys; sys.stdout.write("(Q" + "C D C D C D C M " * 65000 + ")1")' > "$bars"
    Check "the same info line for a score with one long Pattern" SameInfo "$long"
    longLinux=$(Seconds "$linux/bin/trvplay" info "$long")
    barsLinux=$(Seconds "$linux/bin/trvplay" info "$bars")
    longWindows=$(Seconds Wine "$windows/bin/trvplay.exe" info "$long")
    barsWindows=$(Seconds Wine "$windows/bin/trvplay.exe" info "$bars")
    echo "== timing: trvplay info of 1 MB scores"
    echo "   one Pattern of a million Rows: Linux $longLinux s, Windows (Wine) $longWindows s"
    echo "   the same notes in short bars:  Linux $barsLinux s, Windows (Wine) $barsWindows s"
    awk -v l="$longWindows" -v b="$barsWindows" 'BEGIN {
        printf "   Windows, long Pattern / short bars: %.2f; target: at most 2\n",
            l / (b > 0.01 ? b : 0.01) }'
}

scripts/setup.sh windows
mkdir -p build/test
BuildWindows
BuildLinuxPlayer
work=$(mktemp -d)
StartWine
CheckTheChecks
CheckBinaries
RunWindowsSuites
CheckFailures
CheckDiagnostics
CompareScores
Check "--to ends a three-hour Song's playback with exactly its first 100 ms written" \
    CutRenderIsTheSongsStart
Check "trvplay.exe writes the pinned PCM and reports the pinned lengths" \
    tests/pins/check_pins.sh timeout 300 wine "$PWD/$windows/bin/trvplay.exe"
ReportLongPatternTiming
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
