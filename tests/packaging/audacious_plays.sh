#!/usr/bin/env bash
# Runs inside the system the packages are installed in: plays SCORE once in a headless
# Audacious, through the installed plug-in, with FileWriter as the output writing SCORE's name
# plus .wav (16-bit, nothing between the plug-in and the file) into OUT.
# Usage: audacious_plays.sh SCORE OUT
set -euo pipefail
score=$1
out=$2
HOME=$(mktemp -d)
export HOME
config=$HOME/.config/audacious
writer=$(echo /usr/lib/*/audacious/Output/filewriter.so)
mkdir -p "$config" "$out"
cat > "$config/config" << CONFIG
[audacious]
output_bit_depth=16
software_volume_control=FALSE
enable_replay_gain=FALSE

[filewriter]
fileext=0
file_path=file://$out
save_original=FALSE
filenamefromtags=FALSE
use_suffix=TRUE
prependnumber=FALSE
CONFIG
# Audacious takes its output from the registry of plug-ins it keeps; FileWriter is enabled there.
cat > "$config/plugin-registry" << REGISTRY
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
REGISTRY
timeout 60 dbus-run-session -- audacious --headless --quit-after-play "$score"
