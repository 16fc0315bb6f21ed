// Helpers of the player's suites: a directory of this run's files, the test card's device names,
// reading files, and running the built trvplay with the tests' ALSA configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t pcmSampleRate = 44100;
constexpr uint32_t pcmBytesPerFrame = 4;
// Scores of a few seconds: long enough to steer, short enough for the sanitizer builds.
constexpr const char* scaleScore = "/ four quarter notes\nQ0 1 2 3 M\n";
constexpr const char* longScaleScore = "/ eight quarter notes\nQ0 1 2 3 4 5 6 7 M\n";
constexpr const char* badScore = "Q0 1 ] 2\n";

extern const std::string playerPath;

// A fresh directory for this test program's files, removed when it ends.
const std::string& TestDirectory();
std::string WriteTextFile(const std::string& name, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The test card playing into file (appending); options such as ",PAUSE=0" follow the name.
std::string FakeCardDevice(const std::string& file, const std::string& options = "");
// Points ALSA at the tests' configuration; every program started from here inherits it.
void UseTestAlsaConfiguration();

struct PlayerRun {
    int32_t status; // exit status, or 128 + N when the shell reports signal N
    std::string out;
    std::string err;
};
// Runs trvplay with these arguments (shell words), standard input from /dev/null.
PlayerRun RunPlayer(const std::string& arguments);
// What `trvplay render --raw` makes of the score.
std::vector<uint8_t> RenderRaw(const std::string& score);
// first followed by second.
std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second);
// True when part is the beginning of whole.
bool StartsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part);
// Shell-quotes a word.
std::string Quoted(const std::string& word);
