// The fixture of the row merging and Pattern tests: a CompileContext as a compilation of an
// empty text starts, a helper that pushes voice events into it, and a text dump of the Song.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "score_helpers.h"

namespace trv {

// Appends one pending event to a voice's list, growing the list as needed.
void PushEvent(CompileContext* context, int32_t voice, uint8_t duration, uint8_t code, uint8_t level);
// One line per Pattern and per Row: "pattern id=01 ref=00 tempo=96 steps=2" and
// "  48 s0=39/2 s1=0/2": the sounding or attacking slots as slot=pitch/attack.
std::string DumpSong(const CompileContext* context);
std::string DumpRows(const Row* rows, int32_t count);

struct ArrangementTest : testing::Test {
    ScoreState score;
    CompileContext* context;

    void SetUp() override;
    void TearDown() override;
    void Push(int32_t voice, uint8_t duration, uint8_t code, uint8_t level = 2) {
        PushEvent(context, voice, duration, code, level);
    }
};

} // namespace trv
