// Score files for the plug-in's and the player's tests, written into a directory of this test
// run, and the reference they are checked against: the same score rendered directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failing_scores.h"
#include "common/temporary_scores.h"

namespace trv {

// Scores small enough for hundreds of playbacks under the thread sanitizer.
constexpr const char* scaleScore = "/ a short scale\nQ0 1 2 3 M\n";
constexpr const char* twoNoteScore = "S0 4\n";
constexpr const char* twoVoiceScore = "V1 I0 2 4 5 V2 Q-3 -1 M\n";
constexpr const char* oneShortBlockScore = "=FE NH 1\n"; // fastest tempo, one tick


// A score name outside every ANSI code page, as UTF-8 and as wide characters.
constexpr const char* wideScoreNameUtf8 = "n\xC3\xB6ten-\xE9\x9F\xB3\xE6\xA5\xBD.trv";
constexpr const wchar_t* wideScoreName = L"n\u00F6ten-\u97F3\u697D.trv";
// The wide path of a name in the temporary score folder, whose own path is plain ASCII.
std::wstring WidePath(const wchar_t* name);

struct DirectRender {
    uint64_t length;            // what LoadScore returned
    std::vector<uint8_t> pcm;   // every byte RenderSong posted, in order
    std::vector<int32_t> posts; // byte count of every post, the final empty one included
};

// Compiles with tables and renders the Song straight into memory, without the plug-in.
DirectRender RenderDirectly(const std::string& path);
// LoadScore's result without tables.
uint64_t CompiledBytes(const std::string& path);
// The length in ms that GetFileInfo must report for a Song of this many bytes, worked out in
// wider arithmetic than the plug-in uses.
int32_t ExpectedMilliseconds(uint64_t bytes);

} // namespace trv
