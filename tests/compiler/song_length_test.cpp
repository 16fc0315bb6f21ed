// The Song's length from closed Patterns, including Songs too long for 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "arrangement/arrangement.h"
#include "context_fixture.h"

using namespace trv;

namespace {

// Closes one Pattern of the given Rows (one voice, alternating pitches) and settings.
void ClosePatternOf(CompileContext* context, const std::vector<uint8_t>& durations, uint8_t steps, uint8_t tempo) {
    // Both settings stay in the open Pattern after a close, so every call sets them anew.
    context->openPattern.stepsPerTick = steps;
    context->openPattern.tempo = tempo;
    for (size_t index = 0; index < durations.size(); index++) {
        // Every event goes to voice 0, one after another, so each duration becomes a Row of its
        // own.
        PushEvent(context, 0, durations[index], index % 2 == 0 ? 0x01 : 0x02, 2);
    }
    ClosePattern(context);
}

TEST_F(ArrangementTest, SongLengthSumsRowsTimesStepsTimesTempo) {
    struct PatternLayout {
        std::vector<uint8_t> durations;
        uint8_t steps;
        uint8_t tempo;
    };
    struct Case {
        const char* name;
        std::vector<PatternLayout> patterns;
        uint64_t bytes;
    };
    // Two quarter notes are 96 ticks; at 2 steps per tick, 322 samples per step for tempo 96 and 4
    // bytes per frame that makes 247296. Tempo 48 gives 161 samples, so 24 * 16 * 161 * 4 is the
    // same number.
    const Case cases[] = {
        {"two quarter notes at the defaults", {{{48, 48}, 2, 96}}, 247296},
        {"an empty Pattern adds nothing", {{{}, 2, 96}, {{48, 48}, 2, 96}}, 247296},
        {"each Pattern its own tempo and steps", {{{48}, 2, 96}, {{24}, 16, 48}, {{3}, 1, 1}}, 123648 + 247296 + 36},
        {"tempo 0 steps one sample", {{{10}, 1, 0}}, 40},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        for (const PatternLayout& layout : test.patterns) {
            ClosePatternOf(context, layout.durations, layout.steps, layout.tempo);
        }
        EXPECT_EQ(SongFrames(context->patterns.next) * bytesPerFrame, test.bytes);
    }
}

TEST_F(ArrangementTest, LongSongDoesNotWrapAt32Bits) {
    // 700 Rows of 254 ticks at 16 steps per tick and tempo 127: 6,925,056 bytes a Row.
    ClosePatternOf(context, std::vector<uint8_t>(700, 254), 16, 127);
    // The 1,211,884,800 frames still fit in 32 bits; it is the product with bytesPerFrame that
    // passes 4,294,967,296.
    EXPECT_EQ(SongFrames(context->patterns.next) * bytesPerFrame, 4847539200u);
}

// The bar line has already merged the first 48 ticks at tempo 96, yet all 96 ticks count at 161
// samples. Tempo belongs to the Pattern and is read at the close, not stored in the Rows.
TEST_F(ArrangementTest, TempoSetLateAppliesToTheWholePattern) {
    Push(0, 48, 0x01);
    ReadBarLine(context);
    Push(0, 48, 0x02);
    context->openPattern.tempo = 48;
    ClosePattern(context);
    EXPECT_EQ(SongFrames(context->patterns.next) * bytesPerFrame, 96u * 2 * 161 * 4);
}

} // namespace
