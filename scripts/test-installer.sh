#!/usr/bin/env bash
# Checks the Windows installer and zip that scripts/package.sh windows makes, under Wine in a
# 32-bit prefix of its own with a fake player folder and the player's registry key: what a
# silent install puts where, that the installed DLL plays the pinned PCM, upgrades in place,
# the uninstaller, /D=, and a plug-in in use. Installs what it needs when it is missing.
# Ends with a line `N passed, M failed` and a non-zero status on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/package
build=$out/windows
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\in_trv'
playerKey='HKCU\Software\Winamp'
playerUninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp'
player='C:\Games\Winamp'
other='C:\Other Player'
# The exit status the installer gives when the plug-in is in use.
exitInUse=2
# A score of the examples whose pin the installed DLL must play.
score=examples/melody.trv

. scripts/checks.sh


# Every Windows program runs under a cap, so that an installer waiting for a click fails
# instead of hanging the run.
Wine() {
    timeout 120 wine "$@"
}

StartWine() {
    WINEPREFIX=$(mktemp -d)
    export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all
    # No Mono or Gecko: nothing here needs them, and asking for them would stop wineboot.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # No desktop: a message box would wait for a click that never comes.
    unset DISPLAY WAYLAND_DISPLAY
    trap StopWine EXIT
    echo "== starting Wine in $WINEPREFIX"
    wineboot --init > /dev/null 2>&1
    drive=$WINEPREFIX/drive_c
}

StopWine() {
    [ -z "${stopFile:-}" ] || touch "$stopFile"
    wineserver -k > /dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$work"
}

# The Unix path of a path on drive C:.
UnixPath() {
    local path=${1#C:\\}
    echo "$drive/${path//\\//}"
}

# A player's folder as its own installer leaves it: the program, another plug-in, the key.
MakePlayer() {
    mkdir -p "$(UnixPath "$player")/Plugins"
    printf 'MZ' > "$(UnixPath "$player")/winamp.exe"
    printf 'MZ' > "$(UnixPath "$player")/Plugins/in_mp3.dll"
    Wine reg add "$playerKey" /ve /d "$player" /f > /dev/null
}

# Install INSTALLER [ARGUMENT...]: a silent install, whose status is the installer's. It runs
# through cmd so that /D= reaches it unquoted, as a user types it, spaces and all.
Install() {
    local installer=$1
    shift
    cp "$installer" "$drive/setup.exe"
    Wine cmd /c "C:\\setup.exe /S $*"
}

# The uninstaller that Add/Remove Programs runs silently: the program of the registered quiet
# command. It copies itself away and returns at once, so the wait is for every Wine process.
Uninstall() {
    local command program
    command=$(RegistryValue "$uninstallKey" QuietUninstallString) || return 1
    program=${command#\"}
    program=${program%%\"*}
    [ "$command" = "\"$program\" /S" ] || return 1
    Wine "$program" /S && wineserver -w
}

# The same uninstaller run in place, which it then does before it returns with its status.
UninstallsInPlaceWithStatus() {
    local expected=$1 program status=0
    program=$(RegistryValue "$uninstallKey" UninstallString) || return 1
    program=${program#\"}
    program=${program%%\"*}
    Wine "$program" /S "_?=${program%\\*}" > /dev/null 2>&1 || status=$?
    [ "$status" -eq "$expected" ]
}

RegistryValue() {
    Wine reg query "$1" /v "$2" 2> /dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | grep .
}

HasKey() {
    Wine reg query "$1" > /dev/null 2>&1
}

InstallsWithStatus() {
    local expected=$1 status=0
    shift
    Install "$@" > /dev/null 2>&1 || status=$?
    [ "$status" -eq "$expected" ]
}

# InstalledIn FOLDER: the plug-in, the examples and the guide, the very files of the build.
InstalledIn() {
    local folder name
    folder=$(UnixPath "$1")
    cmp -s "$build/bin/in_trv.dll" "$folder/Plugins/in_trv.dll" || return 1
    cmp -s docs/score-language.md "$folder/Plugins/in_trv/score-language.md" || return 1
    for name in examples/*.trv; do
        cmp -s "$name" "$folder/Plugins/in_trv/examples/$(basename "$name")" || return 1
    done
}

# The version and the folder of the one installation Add/Remove Programs lists.
RegisteredAs() {
    [ "$(RegistryValue "$uninstallKey" DisplayVersion)" = "$1" ] &&
        [ "$(RegistryValue "$uninstallKey" InstallLocation)" = "$2" ]
}

# Nothing of the plug-in left in FOLDER, and what the player had there still there.
RemovedFrom() {
    local folder
    folder=$(UnixPath "$1")
    [ ! -e "$folder/Plugins/in_trv.dll" ] && [ ! -e "$folder/Plugins/in_trv" ] &&
        Not HasKey "$uninstallKey"
}

PlayerUntouched() {
    local folder
    folder=$(UnixPath "$player")
    [ -f "$folder/winamp.exe" ] && [ -f "$folder/Plugins/in_mp3.dll" ]
}

# The plug-in's description, which the player lists, names the version the installer does.
DescriptionCarriesTheVersion() {
    grep -qa "Tarvel Player v$version" "$(UnixPath "$player")/Plugins/in_trv.dll"
}

# The installed DLL, loaded by trvplay.exe, must write the pinned PCM of the Linux build.
PlaysThePin() {
    local pin sum
    pin=$(awk -v s="$score" '$1 == s { print $4 }' tests/pins/pcm_pins.txt)
    sum=$(Wine "$build/bin/trvplay.exe" --plugin "$player\\Plugins\\in_trv.dll" render --raw \
        "$score" -o - 2> /dev/null | sha256sum | cut -d ' ' -f 1)
    [ -n "$pin" ] && [ "$sum" = "$pin" ]
}

ZipHolds() {
    local zip=$1 unpacked=$work/unpacked name
    rm -rf "$unpacked"
    unzip -q "$zip" -d "$unpacked" || return 1
    local top=$unpacked/in_trv-$version-win32
    cmp -s "$build/bin/in_trv.dll" "$top/in_trv.dll" &&
        cmp -s "$build/bin/trvplay.exe" "$top/trvplay.exe" &&
        cmp -s docs/score-language.md "$top/score-language.md" &&
        grep -q "Plugins" "$top/README.txt" || return 1
    for name in examples/*.trv; do
        cmp -s "$name" "$top/examples/$(basename "$name")" || return 1
    done
}

# trvplay.exe, unpacked from the zip, names the guide beside it in its help.
ZipPlayerNamesItsGuide() {
    local guide
    guide=$(Wine "$work/unpacked/in_trv-$version-win32/trvplay.exe" help score | tr -d '\r' |
        sed -n '2s/^ *//p')
    [[ "$guide" == *score-language.md ]] && [ "$(winepath -u "$guide" 2> /dev/null)" -ef \
        "$work/unpacked/in_trv-$version-win32/score-language.md" ]
}

# An older version's installer: the same files, one example more, which the upgrade removes.
MakeOlderInstaller() {
    local stage=$work/older
    cp -r "$out/in_trv-$version-win32" "$stage"
    printf 'Q 1\n' > "$stage/examples/retired.trv"
    scripts/package.sh installer "$stage" 1.0.0 "$work/older-setup.exe" > /dev/null
}

# Starts a program that holds the installed DLL loaded, as a running player does.
HoldPlugin() {
    local ready=$drive/ready
    stopFile=$drive/stop
    rm -f "$ready" "$stopFile"
    i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$work/hold_plugin.exe" \
        tests/packaging/hold_plugin.c
    Wine "$work/hold_plugin.exe" "$player\\Plugins\\in_trv.dll" 'C:\ready' 'C:\stop' &
    holder=$!
    for _ in $(seq 100); do
        [ -e "$ready" ] && return 0
        sleep 0.1
    done
    return 1
}

ReleasePlugin() {
    touch "$stopFile"
    wait "$holder" || true
}

scripts/setup.sh windows package
scripts/package.sh windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
installer=$out/in_trv-$version-setup.exe
work=$(mktemp -d)
Check "the zip holds the build's DLL and trvplay.exe, the examples, the guide and the read-me" \
    ZipHolds "$out/in_trv-$version-win32.zip"
MakeOlderInstaller
StartWine
Check "trvplay.exe from the zip names the guide beside it" ZipPlayerNamesItsGuide
MakePlayer

Check "an older version installs silently into the folder of the player's key" \
    InstallsWithStatus 0 "$work/older-setup.exe"
Check "the older version is registered with its version and folder" RegisteredAs 1.0.0 "$player"
Check "a silent install over it succeeds" InstallsWithStatus 0 "$installer"
Check "the upgrade puts the build's exact DLL, the examples and the guide in the player's folder" \
    InstalledIn "$player"
Check "the upgrade removes what only the older version installed" \
    test ! -e "$(UnixPath "$player")/Plugins/in_trv/examples/retired.trv"
Check "one installation is registered, with the new version" RegisteredAs "$version" "$player"
Check "the installed DLL plays $score with the pinned PCM" PlaysThePin
Check "the installed plug-in's description names version $version, as the installer does" \
    DescriptionCarriesTheVersion

Check "a program holds the installed DLL loaded" HoldPlugin
Check "a silent install over a DLL in use fails with status $exitInUse" \
    InstallsWithStatus "$exitInUse" "$installer"
Check "the uninstaller fails with status $exitInUse while the DLL is in use" \
    UninstallsInPlaceWithStatus "$exitInUse"
Check "and leaves the DLL and its registration alone" \
    eval 'InstalledIn "$player" && RegisteredAs "$version" "$player"'
ReleasePlugin

Check "the uninstaller runs silently" eval 'Uninstall > /dev/null 2>&1'
Check "the uninstaller removes the plug-in, its folder and its registration" RemovedFrom "$player"
Check "the uninstaller leaves the player's own files" PlayerUntouched

Wine reg delete "$playerKey" /f > /dev/null
Wine reg add "$playerUninstallKey" /v UninstallString /d "\"$player\\UninstWA.exe\"" /f > /dev/null
Check "without the player's key, the install finds the folder of the player's uninstaller" \
    eval 'InstallsWithStatus 0 "$installer" && InstalledIn "$player"'
Check "and uninstalls from there" eval 'Uninstall > /dev/null 2>&1 && RemovedFrom "$player"'

Check "/D= installs into another folder, with spaces in its name" \
    eval 'InstallsWithStatus 0 "$installer" "/D=$other" && InstalledIn "$other"'
Check "that folder is registered" RegisteredAs "$version" "$other"
Check "the player's folder is left alone" eval \
    'PlayerUntouched && test ! -e "$(UnixPath "$player")/Plugins/in_trv.dll"'
Check "the uninstaller removes it from that folder" \
    eval 'Uninstall > /dev/null 2>&1 && RemovedFrom "$other"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
