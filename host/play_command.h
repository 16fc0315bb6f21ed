// `trvplay play SCORE...`: live playback of a playlist through the plug-in's Play and the ALSA
// output module, with a status line and keys on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/winamp.h"

struct PlayOptions {
    std::vector<std::string> scores; // played in order
    std::string device;              // the ALSA device name
    // Says why Play refused a score: where it does not compile, or why it cannot be read.
    void (*reportScoreFailure)(const std::string& score);
};

// Plays every score; returns the exit status: 0 all played, 1 a score or the device failed,
// 128 + N after signal N. window is the host window the plug-in posts its end message to.
int32_t RunPlayCommand(In_Module* module, void* window, const PlayOptions& options);
