// Tests of the renderer: the blocks it posts and when it stops, the length of what it plays,
// oscillator samples against their formula, decay, channel assignment and saturation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "arrangement/arrangement.h"
#include "synth_fixture.h"

using namespace trv;

namespace {

constexpr int32_t fullBlock = 2304;

// Byte counts of fullBlocks full posts followed by tail.
std::vector<int32_t> Posts(int32_t fullBlocks, std::vector<int32_t> tail) {
    std::vector<int32_t> posts(fullBlocks, fullBlock);
    posts.insert(posts.end(), tail.begin(), tail.end());
    return posts;
}

struct BlockCase {
    const char* name;
    uint8_t duration;     // of the Song's one Row; 0 = no Row at all
    uint8_t stepsPerTick;
    uint8_t tempo;
    int32_t quitAtPost;
    std::vector<int32_t> posts;
};

TEST(RenderBlocks, PostsAndEnds) {
    // 144 ticks x 2 steps x 322 frames = 161 blocks; 3 x 1 x 215 = 645 frames = 1 block + 69;
    // 144 x 16 x 1 = 4 blocks, as many as the renderer mixes at once.
    const BlockCase cases[] = {
        {"WholeBlocksEndWithTheEmptyBlock", 144, 2, 96, -1, Posts(161, {0})},
        {"EndOnAWholeMixedChunk", 144, 16, 0, -1, Posts(4, {0})},
        {"ShortSongIsOneShortBlock", 1, 1, 3, -1, {40, 0}},
        {"RemainderIsAShortBlock", 3, 1, 64, -1, Posts(1, {276, 0})},
        {"EmptySongPostsOnlyTheEnd", 0, 2, 96, -1, {0}},
        {"QuitMidSongStopsPosting", 144, 2, 96, 2, Posts(3, {})},
        {"QuitOnTheLastFullBlock", 144, 2, 96, 160, Posts(161, {})},
        {"QuitOnTheShortBlockSkipsTheEnd", 3, 1, 64, 1, Posts(1, {276})},
        {"QuitOnTheEmptyBlock", 1, 1, 3, 1, {40, 0}},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        std::vector<RowLayout> rows;
        if (c.duration != 0) {
            rows.push_back({c.duration, {{0, 46, 2}, {1, 49, 2}}});
        }
        AddPattern(state, rows, c.stepsPerTick, c.tempo);
        RecordingSink sink = RenderRecorded(state, c.quitAtPost);
        EXPECT_EQ(sink.byteCounts, c.posts);
    }
}

struct PatternLayout {
    uint8_t stepsPerTick;
    uint8_t tempo;
    std::vector<uint8_t> durations;
    bool borrowsFirst; // plays the first Pattern's Rows
};

struct LengthCase {
    const char* name;
    std::vector<PatternLayout> patterns;
};

TEST(RenderBlocks, FramesAddUpOverRows) {
    const LengthCase cases[] = {
        {"DefaultsQuarterNotes", {{2, 96, {48, 48}, false}}},
        {"FastestTempo", {{1, 1, {1, 2, 3, 254}, false}}},
        {"TempoZeroStepsOneFrame", {{1, 0, {7, 5}, false}}},
        {"SlowestLongestRow", {{16, 127, {254}, false}}},
        {"PatternsOfDifferentPace",
         {{2, 96, {48, 24, 24}, false}, {4, 48, {12}, false}, {8, 17, {3, 5}, false}}},
        {"BorrowedRowsAtTheirOwnPace", {{2, 96, {48, 30}, false}, {16, 5, {}, true}}},
        {"EmptyPatternBetween", {{1, 64, {9}, false}, {2, 96, {}, false}, {1, 64, {9}, false}}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        int64_t expectedFrames = 0;
        Row* firstRows = nullptr;
        const std::vector<uint8_t>& firstDurations = c.patterns.front().durations;
        for (const PatternLayout& layout : c.patterns) {
            const std::vector<uint8_t>& durations = layout.borrowsFirst ? firstDurations : layout.durations;
            std::vector<RowLayout> rows;
            for (uint8_t duration : durations) {
                rows.push_back({duration, {{3, 40, 6}}});
                expectedFrames += duration * layout.stepsPerTick * StepFrames(layout.tempo);
            }
            Pattern* pattern = AddPattern(state, rows, layout.stepsPerTick, layout.tempo,
                                          layout.borrowsFirst ? firstRows : nullptr);
            firstRows = firstRows == nullptr ? pattern->rows : firstRows;
        }
        BuildTables(state);
        uint64_t songLength = SongFrames(state->song.patterns) * bytesPerFrame;
        RecordingSink sink = RenderBuilt(state);
        int64_t postedBytes = 0;
        for (int32_t bytes : sink.byteCounts) {
            postedBytes += bytes;
        }
        EXPECT_EQ(postedBytes, 4 * expectedFrames);
        EXPECT_EQ(static_cast<uint64_t>(postedBytes), songLength);
        EXPECT_EQ(static_cast<int64_t>(sink.samples.size()), 2 * expectedFrames);
        EXPECT_EQ(sink.byteCounts.back(), 0);
    }
}

// A slot playing Rows of (pitch, frames) from an attack, as the oscillator is defined: the
// phase starts one increment before 0 and advances before every read.
struct ReferenceSlot {
    uint32_t phase;
    int32_t amplitude;
};

int16_t NextReferenceSample(ReferenceSlot* slot, const std::vector<int32_t>& wave,
                            uint32_t increment) {
    slot->phase += increment;
    return static_cast<int16_t>((wave[slot->phase >> 18] * slot->amplitude) >> 16);
}

TEST(RenderSamples, NoteFollowsItsTableThroughRowsAndPatterns) {
    TestSong* state = NewTestSong();
    // Pitch 46 from an attack, then 49 held without one, then a Pattern that gives slot 0
    // Instrument B: the note goes on at its phase in the new table.
    AddPattern(state, {{1, {{0, 46, 2}}}, {1, {{0, 49, 0}}}}, 1, 96);
    Pattern* second = AddPattern(state, {{1, {{0, 49, 0}}}}, 1, 96);
    second->slotInstrument[0] = 1;
    BuildTables(state);
    const SynthTables& synth = *state->tables;
    ASSERT_EQ(synth.pitchIncrement[46], 42852281u);
    std::vector<int32_t> waveA(synth.waveTable[0], synth.waveTable[0] + 16384);
    std::vector<int32_t> waveB(synth.waveTable[1], synth.waveTable[1] + 16384);
    uint32_t increment46 = synth.pitchIncrement[46];
    uint32_t increment49 = synth.pitchIncrement[49];
    ReferenceSlot slot = {0u - increment46, 62774 / 3};
    RecordingSink sink = RenderBuilt(state);

    ASSERT_EQ(sink.samples.size(), 2u * 3 * 322);
    EXPECT_EQ(LeftSample(sink, 0), 0) << "the first sample reads entry 0";
    for (size_t frame = 0; frame < 3 * 322; ++frame) {
        const std::vector<int32_t>& wave = frame < 2 * 322 ? waveA : waveB;
        uint32_t increment = frame < 322 ? increment46 : increment49;
        ASSERT_EQ(LeftSample(sink, frame), NextReferenceSample(&slot, wave, increment))
            << "frame " << frame;
        ASSERT_EQ(RightSample(sink, frame), 0) << "frame " << frame;
    }
}

TEST(RenderSamples, SilentSlotKeepsItsPhaseRunning) {
    TestSong* state = NewTestSong();
    state->song.instruments[0] = pureSine;
    state->song.startLevel[0] = 30;
    // No attack: the slot runs at pitch 46 from phase 0 and is silent until its first decay
    // step, after two steps, gives it the amplitude of level 32.
    Pattern* pattern = AddPattern(state, {{4, {{0, 46, 0}}}}, 1, 96);
    pattern->decayPeriod[0] = 2;
    BuildTables(state);
    std::vector<int32_t> wave(state->tables->waveTable[0], state->tables->waveTable[0] + 16384);
    uint32_t increment = state->tables->pitchIncrement[46];
    int32_t amplitude = ReferenceLevelAmplitude(32) / 3;
    RecordingSink sink = RenderBuilt(state);

    ASSERT_EQ(sink.samples.size(), 2u * 4 * 322);
    for (uint32_t frame = 0; frame < 4 * 322; ++frame) {
        uint32_t phase = (frame + 1) * increment;
        int32_t expected = frame < 2 * 322 ? 0 : (wave[phase >> 18] * amplitude) >> 16;
        ASSERT_EQ(LeftSample(sink, frame), expected) << "frame " << frame;
    }
}

TEST(RenderSamples, UnisonSlotsStayInPhase) {
    TestSong* state = NewTestSong();
    // Different pitches first, so the two phases differ when the unison begins.
    AddPattern(state, {{1, {{0, 40, 2}, {1, 52, 2}}}, {2, {{0, 46, 6}, {1, 46, 6}}}}, 1, 96);
    RecordingSink sink = RenderRecorded(state);
    ASSERT_EQ(sink.samples.size(), 2u * 3 * 322);
    int32_t differing = 0;
    for (size_t frame = 0; frame < 322; ++frame) {
        differing += LeftSample(sink, frame) != RightSample(sink, frame) ? 1 : 0;
    }
    EXPECT_GT(differing, 0) << "the first Row plays two different pitches";
    int32_t sounding = 0;
    for (size_t frame = 322; frame < 3 * 322; ++frame) {
        ASSERT_EQ(LeftSample(sink, frame), RightSample(sink, frame)) << "frame " << frame;
        sounding += LeftSample(sink, frame) != 0 ? 1 : 0;
    }
    EXPECT_GT(sounding, 0);
}

struct DecayCase {
    const char* name;
    uint8_t decayPeriod;
    uint8_t startLevel;              // slot 0's level before its first attack
    std::vector<RowLayout> rows;       // at tempo 1 and 1 step per tick: a tick is 3 frames
    std::function<int32_t(int32_t)> levelAtStep; // -1: nothing attacked yet, silent
};

TEST(RenderDecay, LevelPerStep) {
    const DecayCase cases[] = {
        {"PeriodZeroKeepsTheAmplitude", 0, 2, {{200, {{0, 0, 2}}}},
         [](int32_t) { return 2; }},
        {"PeriodOneClimbsToTheLastLevelAndStays", 1, 2, {{200, {{0, 0, 2}}}},
         [](int32_t step) { return std::min(2 + 2 * step, 254); }},
        {"PeriodThree", 3, 2, {{200, {{0, 0, 10}}}},
         [](int32_t step) { return std::min(10 + 2 * (step / 3), 254); }},
        {"DecayReachesASlotBeforeItsFirstAttack", 1, 30, {{20, {}}},
         [](int32_t step) { return step == 0 ? -1 : 30 + 2 * step; }},
        // The counter runs from the Pattern's start: the attack at step 4 resets the level but
        // not the counter, which still runs out after step 5.
        {"AttackKeepsTheCounterRunning", 3, 2, {{4, {{0, 0, 2}}}, {8, {{0, 0, 2}}}},
         [](int32_t step) {
             if (step < 3) return 2;
             if (step == 3) return 4;
             if (step < 6) return 2;
             return 4 + 2 * ((step - 6) / 3);
         }},
    };
    for (const DecayCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        state->song.instruments[0] = steadyNoise;
        state->song.startLevel[0] = c.startLevel;
        Pattern* pattern = AddPattern(state, c.rows, 1, 1);
        pattern->decayPeriod[0] = c.decayPeriod;
        RecordingSink sink = RenderRecorded(state);
        size_t frames = sink.samples.size() / 2;
        for (size_t frame = 0; frame < frames; ++frame) {
            int32_t level = c.levelAtStep(static_cast<int32_t>(frame / 3));
            int16_t expected = level < 0 ? 0 : ReferenceSteadySample(steadyNoiseValue, level, 3);
            ASSERT_EQ(LeftSample(sink, frame), expected) << "frame " << frame;
        }
        EXPECT_GT(frames, 0u);
    }
}

TEST(RenderMixing, EvenSlotsLeftOddSlotsRight) {
    int16_t sounding = ReferenceSteadySample(steadyNoiseValue, 2, 3);
    for (uint8_t slot = 0; slot < slotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        TestSong* state = NewTestSong();
        state->song.instruments[0] = steadyNoise;
        AddPattern(state, {{1, {{slot, 0, 2}}}}, 1, 3);
        RecordingSink sink = RenderRecorded(state);
        ASSERT_EQ(sink.samples.size(), 2u * 10);
        for (size_t frame = 0; frame < 10; ++frame) {
            EXPECT_EQ(LeftSample(sink, frame), slot % 2 == 0 ? sounding : 0);
            EXPECT_EQ(RightSample(sink, frame), slot % 2 == 1 ? sounding : 0);
        }
    }
}

TEST(RenderMixing, OverloudChordSaturatesInsteadOfWrapping) {
    TestSong* state = NewTestSong();
    state->song.instruments[0] = pureSine;
    // Five slots in unison on the left at the loudest level: mixDivisor 4 is too small for them.
    std::vector<SlotNote> chord;
    for (uint8_t slot = 0; slot < 10; slot += 2) {
        chord.push_back({slot, 46, 2});
    }
    AddPattern(state, {{4, chord}}, 1, 96);
    BuildTables(state);
    ASSERT_EQ(state->tables->mixDivisor, 4);
    int32_t amplitude = 62774 / 4;
    ASSERT_GT(5 * 32767 * static_cast<int64_t>(amplitude), INT32_MAX) << "the chord must overflow";
    std::vector<int32_t> wave(state->tables->waveTable[0], state->tables->waveTable[0] + 16384);
    uint32_t increment = state->tables->pitchIncrement[46];
    RecordingSink sink = RenderBuilt(state);

    uint32_t phase = 0u - increment;
    int32_t clippedHigh = 0;
    int32_t clippedLow = 0;
    for (size_t frame = 0; frame < sink.samples.size() / 2; ++frame) {
        phase += increment;
        int64_t sum = 5 * static_cast<int64_t>(wave[phase >> 18]) * amplitude;
        int64_t expected = std::clamp<int64_t>(sum >> 16, -32768, 32767);
        ASSERT_EQ(LeftSample(sink, frame), expected) << "frame " << frame;
        clippedHigh += LeftSample(sink, frame) == 32767 ? 1 : 0;
        clippedLow += LeftSample(sink, frame) == -32768 ? 1 : 0;
    }
    EXPECT_GT(clippedHigh, 0);
    EXPECT_GT(clippedLow, 0);
}

// A Song with what can change inside a Row: decay on some slots at two periods, a noise slot,
// two Patterns of different pace, and chords on both sides.
TestSong* NewDecayingSong() {
    TestSong* state = NewTestSong();
    state->song.instruments[1] = steadyNoise;
    Pattern* first = AddPattern(state, {{7, {{0, 46, 2}, {1, 40, 6}, {2, 52, 2}}},
                                        {5, {{0, 47, 2}, {3, 30, 10}}},
                                        {9, {{1, 41, 2}}}},
                                1, 64);
    first->decayPeriod[0] = 3;
    first->decayPeriod[1] = 1;
    first->slotInstrument[3] = 1;
    Pattern* second = AddPattern(state, {{11, {{0, 49, 2}, {2, 50, 4}, {5, 60, 2}}}}, 2, 37);
    second->decayPeriod[2] = 2;
    BuildTables(state);
    return state;
}

std::vector<int16_t> RenderInChunks(SynthState* synth, uint32_t chunkFrames) {
    std::vector<int16_t> samples;
    std::vector<int16_t> chunk(2 * chunkFrames);
    for (;;) {
        uint32_t frames = RenderFrames(synth, chunk.data(), chunkFrames);
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + 2 * frames);
        if (frames < chunkFrames) {
            EXPECT_EQ(RenderFrames(synth, chunk.data(), chunkFrames), 0u) << "the end stays the end";
            return samples;
        }
    }
}

TEST(RenderFrames, AnyChunkingGivesTheSamePcm) {
    TestSong* state = NewDecayingSong();
    SynthState whole;
    StartSynthState(&whole, &state->song, state->tables);
    std::vector<int16_t> reference = RenderInChunks(&whole, blockFrames);
    ASSERT_EQ(reference.size(), 2 * SongFrames(state->song.patterns));
    // 1 and 7 frames end chunks inside steps; 215 and 322 are the two Patterns' steps.
    for (uint32_t chunkFrames : {1u, 7u, 215u, 322u, 1000u, 100000u}) {
        SynthState synth;
        StartSynthState(&synth, &state->song, state->tables);
        EXPECT_EQ(RenderInChunks(&synth, chunkFrames), reference) << chunkFrames << " frames";
    }
    DiscardTestSong(state);
}

// The processor here may take another body of the mixer than the baseline: both must give the
// same PCM for every example and pinned score, in chunks that end at odd frames.
TEST(RenderFrames, BaselineMixerGivesThePcmOfTheOneTheProcessorTakes) {
    int32_t scores =
        ForEachExampleAndPinnedScore([](const Song* song, const SynthTables* tables, int32_t) {
            std::vector<int16_t> pcm[2];
            for (MixerBody body : {MixerBody::chosenByProcessor, MixerBody::baseline}) {
                SelectMixerBody(body);
                SynthState synth;
                StartSynthState(&synth, song, tables);
                pcm[static_cast<int32_t>(body)] = RenderInChunks(&synth, 3 * blockFrames + 17);
            }
            SelectMixerBody(MixerBody::chosenByProcessor);
            EXPECT_EQ(pcm[0].size(), 2 * song->frameCount);
            EXPECT_TRUE(pcm[0] == pcm[1]);
        });
    EXPECT_GE(scores, 20);
}

TEST(RenderFrames, TwoStatesOverOneSongDoNotTouchEachOther) {
    TestSong* state = NewDecayingSong();
    SynthState alone;
    StartSynthState(&alone, &state->song, state->tables);
    std::vector<int16_t> reference = RenderInChunks(&alone, blockFrames);
    SynthState first;
    SynthState second;
    StartSynthState(&first, &state->song, state->tables);
    StartSynthState(&second, &state->song, state->tables);
    std::vector<int16_t> firstSamples;
    std::vector<int16_t> secondSamples;
    int16_t chunk[2 * 97];
    // The second runs a different stride, so the two stand at different places throughout.
    for (bool more = true; more;) {
        uint32_t a = RenderFrames(&first, chunk, 97);
        firstSamples.insert(firstSamples.end(), chunk, chunk + 2 * a);
        uint32_t b = RenderFrames(&second, chunk, 31);
        secondSamples.insert(secondSamples.end(), chunk, chunk + 2 * b);
        more = a != 0 || b != 0;
    }
    EXPECT_EQ(firstSamples, reference);
    EXPECT_EQ(secondSamples, reference);
    DiscardTestSong(state);
}

} // namespace
