// Positions in a Song: a state put at a frame equals, field by field, the state that rendered
// every frame before it, and renders the same PCM from there as the uninterrupted render,
// whether it is put there from the start, forward from where an earlier position left it, or
// from wherever a render stopped, ahead of the frame or past it. The
// frames tried are the Song's seams (Pattern and Row starts, step ends, the frames around each
// decay step, block ends), the first and last frames, the end, past it, and random ones, in
// hand-built Songs that stress decay and attacks, in every example score and in the pinned
// scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "synth_fixture.h"

namespace trv {

namespace {

constexpr uint64_t windowFrames = 3 * blockFrames + 17; // crosses block ends at odd places
constexpr int32_t randomFrames = 40;
constexpr int32_t decayStepsTried = 6; // per slot and Pattern

// Frames where something changes or is about to: every Pattern and Row start, the first step
// ends of each Row, the frames around each slot's first decay steps of a Pattern, and block
// ends; each with its neighbours.
std::vector<uint64_t> SeamFrames(const Song* song) {
    std::set<uint64_t> seams;
    auto around = [&seams](uint64_t frame) {
        for (uint64_t near : {frame - 1, frame, frame + 1}) {
            seams.insert(near);
        }
    };
    uint64_t patternStart = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        uint64_t stepFrames = static_cast<uint64_t>(StepFrames(pattern->tempo));
        uint64_t rowStart = patternStart;
        uint64_t patternSteps = 0;
        around(patternStart);
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            around(rowStart);
            around(rowStart + stepFrames);
            uint64_t rowSteps = uint64_t{row->duration} * pattern->stepsPerTick;
            rowStart += rowSteps * stepFrames;
            patternSteps += rowSteps;
        }
        for (int32_t j = 0; j < slotCount; ++j) {
            uint64_t period = pattern->decayPeriod[j];
            for (int32_t k = 1; period != 0 && k <= decayStepsTried; ++k) {
                if (k * period <= patternSteps) {
                    around(patternStart + k * period * stepFrames);
                }
            }
        }
        patternStart = rowStart;
    }
    for (uint64_t block = blockFrames; block < song->frameCount; block += 97 * blockFrames) {
        around(block);
    }
    std::vector<uint64_t> frames;
    for (uint64_t frame : seams) {
        if (frame <= song->frameCount) {
            frames.push_back(frame);
        }
    }
    return frames;
}

std::vector<uint64_t> FramesToTry(const Song* song, uint32_t seed) {
    std::vector<uint64_t> frames = SeamFrames(song);
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint64_t> pick(0, song->frameCount);
    for (int32_t n = 0; n < randomFrames; ++n) {
        frames.push_back(pick(random));
    }
    frames.push_back(0);
    frames.push_back(song->frameCount);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::vector<int16_t> RenderAll(SynthState* state) {
    std::vector<int16_t> pcm;
    int16_t block[blockSamples];
    for (uint32_t frames; (frames = RenderFrames(state, block, blockFrames)) != 0;) {
        pcm.insert(pcm.end(), block, block + 2 * frames);
    }
    return pcm;
}

#define EXPECT_SAME_FIELD(field) EXPECT_EQ(placed.field, rendered.field) << #field
void ExpectSameState(const SynthState& placed, const SynthState& rendered) {
    EXPECT_SAME_FIELD(pattern);
    EXPECT_SAME_FIELD(row);
    EXPECT_SAME_FIELD(rowStep);
    EXPECT_SAME_FIELD(stepFrame);
    EXPECT_SAME_FIELD(frame);
    for (int32_t j = 0; j < slotCount; ++j) {
        SCOPED_TRACE("slot " + std::to_string(j));
        EXPECT_SAME_FIELD(slotPhase[j]);
        EXPECT_SAME_FIELD(slotIncrement[j]);
        EXPECT_SAME_FIELD(slotAmplitude[j]);
        EXPECT_SAME_FIELD(slotLevel[j]);
        EXPECT_SAME_FIELD(decayCounter[j]);
        EXPECT_SAME_FIELD(slotWave[j]);
        EXPECT_SAME_FIELD(slotMagnitude[j]);
    }
}
#undef EXPECT_SAME_FIELD

// Renders the Song once, stopping at every frame to try, and compares states put there: their
// fields, and the PCM they render next. From a few frames they render the whole tail.
void ExpectPositionsExact(const Song* song, const SynthTables* tables, uint32_t seed) {
    SynthState whole;
    StartSynthState(&whole, song, tables);
    std::vector<int16_t> reference = RenderAll(&whole);
    ASSERT_EQ(reference.size(), 2 * song->frameCount);
    std::vector<uint64_t> frames = FramesToTry(song, seed);
    std::set<uint64_t> tails = {0, 1, song->frameCount / 2, song->frameCount - 1,
                                song->frameCount};
    SynthState rendered;
    StartSynthState(&rendered, song, tables);
    // Put at every frame in turn, so that each move goes forward from where the last one landed.
    SynthState hopping;
    StartSynthState(&hopping, song, tables);
    // Renders from each frame too, so that the next move starts where that render stopped:
    // mid-step, ahead of the next frame or past it.
    SynthState following;
    StartSynthState(&following, song, tables);
    std::vector<int16_t> pcm(2 * std::max<uint64_t>(song->frameCount, windowFrames));
    uint64_t at = 0;
    for (uint64_t frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame) + " of " +
                     std::to_string(song->frameCount));
        // Odd chunks up to the frame: where a render pauses must not matter either.
        while (at < frame) {
            uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(frame - at, 1000));
            ASSERT_EQ(RenderFrames(&rendered, pcm.data(), chunk), chunk);
            at += chunk;
        }
        SynthState placed;
        StartSynthState(&placed, song, tables);
        RenderFrames(&placed, pcm.data(), 5); // a state that has played already is put all the same
        PositionSynthState(&placed, frame);
        PositionSynthState(&hopping, frame);
        PositionSynthState(&following, frame);
        uint64_t left = song->frameCount - frame;
        uint64_t length = tails.count(frame) != 0 ? left : std::min(left, windowFrames);
        const struct {
            const char* name;
            SynthState* state;
        } ways[] = {{"from the start", &placed},
                    {"forward from the last position", &hopping},
                    {"from where the last render stopped", &following}};
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            ExpectSameState(*way.state, rendered);
            ASSERT_EQ(RenderFrames(way.state, pcm.data(), static_cast<uint32_t>(length)), length);
            ASSERT_TRUE(std::equal(pcm.begin(), pcm.begin() + 2 * length,
                                   reference.begin() + 2 * frame))
                << "the PCM from the frame on";
            if (length == left) {
                EXPECT_EQ(RenderFrames(way.state, pcm.data(), blockFrames), 0u)
                    << "and then the end";
            }
            if (way.state == &hopping) {
                PositionSynthState(&hopping, frame); // back, to go on from the frame itself
            }
        }
    }
}

// A Song built by hand, with the start levels and Instruments its case chooses.
struct FixtureCase {
    const char* name;
    void (*build)(TestSong* song);
};

// Slot j decays with period 1 + j, from odd and even levels, with attacks in the middle of
// decay runs and Rows that hold notes across Pattern changes.
void BuildDecayRuns(TestSong* song) {
    song->song.startLevel[3] = 31; // decays before its first attack, from an odd level
    song->song.startLevel[5] = 250;
    std::vector<RowLayout> rows;
    for (uint8_t r = 0; r < 12; ++r) {
        RowLayout row{static_cast<uint8_t>(1 + (r * 7) % 13), {}};
        for (uint8_t j = 0; j < slotCount; ++j) {
            if ((r + j) % 3 == 0 && j != 3) {
                uint8_t attack = static_cast<uint8_t>(2 + (r * 11 + j * 5) % 61);
                row.notes.push_back({j, static_cast<uint8_t>(20 + (r + j) % 50), attack});
            } else if ((r + j) % 3 == 1) {
                row.notes.push_back({j, static_cast<uint8_t>(30 + j), 0}); // new pitch, same note
            }
        }
        rows.push_back(row);
    }
    Pattern* first = AddPattern(song, rows, 2, 7);
    Pattern* second = AddPattern(song, rows, 1, 3, first->rows);
    Pattern* third = AddPattern(song, {{200, {{0, 0, 0}}}, {9, {{1, 88, 255}}}}, 16, 1);
    for (uint8_t j = 0; j < slotCount; ++j) {
        first->decayPeriod[j] = static_cast<uint8_t>(1 + j);
        second->decayPeriod[j] = static_cast<uint8_t>(j % 2 == 0 ? 0 : 255 - j);
        third->decayPeriod[j] = static_cast<uint8_t>(j % 4);
        first->slotInstrument[j] = static_cast<uint8_t>(j % 5);
        second->slotInstrument[j] = static_cast<uint8_t>((j + 1) % 5);
        third->slotInstrument[j] = 5; // silent: only the phases and levels go on
    }
}

// Odd attack levels climb past 255 round to 1; even ones stop at the last level. Noise with
// pitch 0 holds a constant that shows every level change.
void BuildLevelWraps(TestSong* song) {
    song->song.instruments[0] = steadyNoise;
    std::vector<RowLayout> rows = {
        {250, {{0, 0, 249}, {1, 0, 250}, {2, 0, 3}, {4, 0, 2}}},
        {250, {}},
        {7, {{2, 0, 0}}},
    };
    Pattern* pattern = AddPattern(song, rows, 1, 2);
    for (uint8_t j = 0; j < slotCount; ++j) {
        pattern->decayPeriod[j] = 1;
    }
}

// Empty Patterns between and at the end, and Rows of one short step.
void BuildEmptyPatterns(TestSong* song) {
    AddPattern(song, {}, 2, 96);
    Pattern* brief = AddPattern(song, {{1, {{6, 46, 2}}}, {1, {{7, 47, 4}}}, {3, {}}}, 1, 1);
    brief->decayPeriod[6] = 2;
    AddPattern(song, {}, 4, 50);
    Pattern* longer = AddPattern(song, {{254, {{6, 10, 0}, {8, 60, 2}}}}, 16, 127);
    longer->decayPeriod[8] = 255;
    AddPattern(song, {}, 1, 9);
}

TEST(Position, HandBuiltSongsPlaceExactly) {
    const FixtureCase cases[] = {
        {"decay runs over Patterns", BuildDecayRuns},
        {"levels wrap or stop", BuildLevelWraps},
        {"empty Patterns and short steps", BuildEmptyPatterns},
    };
    for (const FixtureCase& test : cases) {
        SCOPED_TRACE(test.name);
        TestSong* song = NewTestSong();
        test.build(song);
        song->song.frameCount = SongFrames(song->song.patterns);
        BuildTables(song);
        ExpectPositionsExact(&song->song, song->tables, 7);
        DiscardTestSong(song);
    }
}

// The example scores, and the pinned scores that each stress one part of synthesis.
TEST(Position, EveryExampleAndPinnedScorePlacesExactly) {
    int32_t scores = ForEachExampleAndPinnedScore(
        [](const Song* song, const SynthTables* tables, int32_t index) {
            ExpectPositionsExact(song, tables, static_cast<uint32_t>(index));
        });
    EXPECT_GE(scores, 20);
}

TEST(Position, FramesPastTheEndPlaceAtTheEnd) {
    TestSong* song = NewTestSong();
    AddPattern(song, {{3, {{0, 46, 2}}}}, 1, 10);
    song->song.frameCount = SongFrames(song->song.patterns);
    BuildTables(song);
    SynthState atEnd;
    StartSynthState(&atEnd, &song->song, song->tables);
    PositionSynthState(&atEnd, song->song.frameCount);
    for (uint64_t frame : {song->song.frameCount + 1, uint64_t{1} << 40, UINT64_MAX}) {
        SynthState placed;
        StartSynthState(&placed, &song->song, song->tables);
        PositionSynthState(&placed, frame);
        ExpectSameState(placed, atEnd);
        int16_t block[blockSamples];
        EXPECT_EQ(RenderFrames(&placed, block, blockFrames), 0u);
    }
    DiscardTestSong(song);
}

} // namespace

} // namespace trv
