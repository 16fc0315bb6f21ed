// Helpers of the player's suites: a directory of this run's files, the test card's device names,
// reading files, and the tests' ALSA configuration, which every player they run inherits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_player.h"

constexpr uint32_t pcmSampleRate = 44100;
constexpr uint32_t pcmBytesPerFrame = 4;
// Scores of a few seconds: long enough to steer, short enough for the sanitizer builds.
constexpr const char* scaleScore = "/ four quarter notes\nQ0 1 2 3 M\n";
constexpr const char* longScaleScore = "/ eight quarter notes\nQ0 1 2 3 4 5 6 7 M\n";
constexpr const char* badScore = "Q0 1 ] 2\n";


// A fresh directory for this test program's files, removed when it ends.
const std::string& TestDirectory();
std::string WriteTextFile(const std::string& name, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The test card playing into file (appending); options such as ",PAUSE=0" follow the name.
std::string FakeCardDevice(const std::string& file, const std::string& options = "");
// Points ALSA at the tests' configuration; every program started from here inherits it.
void UseTestAlsaConfiguration();

// What `trvplay render --raw` makes of the score.
std::vector<uint8_t> RenderRaw(const std::string& score);
// first followed by second.
std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second);
// True when part is the beginning of whole.
bool StartsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part);
