// The pieces of trvplay, the stand-alone player: its command line, the output module that writes
// WAV or raw PCM, and the loading of the plug-in library as the media player loads it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/winamp.h"

constexpr int32_t exitSuccess = 0;
constexpr int32_t exitFileFailed = 1;
constexpr int32_t exitBadUsage = 2;
constexpr int32_t noStopAfter = -1;
// The one output format: 44,100 Hz, 16-bit, stereo.
constexpr int32_t sampleRate = 44100;
constexpr int32_t channelCount = 2;
constexpr int32_t bitsPerSample = 16;
constexpr int32_t bytesPerFrame = channelCount * bitsPerSample / 8;
// The host's volume scale runs from 0 (silent) to this (as made).
constexpr int32_t fullVolume = 255;
// The ALSA device `play` uses when --device names none.
constexpr const char* defaultSoundDevice = "default";

enum class PlayerCommand { help, render, info, about, config, play };

struct PlayerOptions {
    PlayerCommand command;
    std::vector<std::string> scores; // render: exactly one; info, play: one or more
    std::string output;              // render: the target file; "-" is standard output
    bool raw;                        // render: headerless PCM
    int32_t stopAfterMs;             // render: Stop after this much wall time; noStopAfter = none
    std::string plugin;              // library to load; empty = beside the executable
    std::string device;              // play: the ALSA device; empty = not given
};

// arguments.cpp: false with *error set when the command line is not usable.
bool ParseArguments(int argc, char** argv, PlayerOptions* options, std::string* error);
void PrintHelp(std::FILE* stream);

// pcm_output.cpp: the output module lent to the plug-in. It creates the target only in Open,
// so a score that never plays leaves nothing behind.
void PrepareOutput(const std::string& target, bool raw);
Out_Module* OutputModule();
// Completes the target after Stop: true when the file now stands whole under its name.
bool FinishOutput(std::string* error);
// Removes whatever Open created; for a run that failed.
void AbandonOutput();
// Why Open failed, or empty.
const std::string& OutputOpenError();

// plugin_loader.cpp: loads the library and hands out its module record with every host member
// filled; nullptr with *error set on failure.
In_Module* LoadPlugin(const std::string& path, void* window, std::string* error);
// The library to load: the override if given, TRVPLAY_PLUGIN, else beside the executable.
std::string PluginPath(const char* argv0, const std::string& override);
