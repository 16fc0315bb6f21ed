// `trvplay play SCORE...`: live playback of a playlist through the plug-in's Play and the ALSA
// output module, with a status line and keys on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/winamp.h"

struct PlayOptions {
    std::vector<std::string> scores;  // played in order
    std::vector<int32_t> startMs;     // for each score: where it starts, or noStart
    std::string device;               // the ALSA device name
    bool watch;                       // a score whose file changes is played anew from there
    bool loop;                        // the playlist starts again after its last score
    // Says why Play refused a score: where it does not compile, or why it cannot be read.
    void (*reportScoreFailure)(const std::string& score);
};

// Plays every score; returns the exit status: 0 all played, 1 a score or the device failed,
// 128 + N after signal N. window is the host window the plug-in posts its end message to.
int32_t RunPlayCommand(In_Module* module, void* window, const PlayOptions& options);

// score_check.cpp: true when the score compiles; otherwise false with its first error as
// "LINE:COLUMN: MESSAGE" (the message alone for a fault of no place).
bool ScoreCompiles(const std::string& path, std::string* error);
