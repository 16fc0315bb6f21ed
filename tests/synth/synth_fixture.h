// Small hand-built Songs for the synthesizer's tests: a Song with an arena of its own, Patterns
// of given Rows, reference formulas for the tables, and sinks that record what the renderer posts.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler/start_tables.h"
#include "platform/platform.h"
#include "synth/synth_internal.h"

namespace trv {

// One slot's part of a Row.
struct SlotNote {
    uint8_t slot;
    uint8_t pitch;
    uint8_t attack;
};

struct RowLayout {
    uint8_t duration;
    std::vector<SlotNote> notes;
};

// seed 0x0000, taps 0xB400: its first run is on, so with pitch 0 a slot yields a constant.
constexpr Instrument steadyNoise = {1, {0, 0, 0, 0, 0xB, 4, 0, 0}, 15};
constexpr int32_t steadyNoiseValue = 15 * 512;
constexpr Instrument pureSine = {0, {15, 0, 0, 0, 0, 0, 0, 0}, 15};

// A Song built by hand in an arena of its own, its tables once built, and one state to play it.
struct TestSong {
    BlockArena arena;
    Song song;            // the Instruments and start levels of a compilation's start
    Pattern* lastPattern; // where AddPattern links the next one; nullptr before the first
    const SynthTables* tables; // what BuildTables built
    SynthTables tablesBuilt;   // what a test fills step by step
    SynthState synth;
};

inline TestSong* NewTestSong() {
    TestSong* state = static_cast<TestSong*>(AllocateHeapBlock(sizeof(TestSong), true));
    InitArena(&state->arena);
    std::memcpy(state->song.instruments, defaultInstruments, sizeof(state->song.instruments));
    std::memset(state->song.startLevel, 2, sizeof(state->song.startLevel));
    return state;
}

inline void DiscardTestSong(TestSong* state) {
    ReleaseAll(&state->arena);
    FreeHeapBlock(state);
}

inline void BuildTables(TestSong* state) {
    state->tables = BuildSynthTables(&state->arena, &state->song);
}

inline Row* AllocateRows(TestSong* state, const std::vector<RowLayout>& layouts) {
    uint32_t bytes = static_cast<uint32_t>((layouts.size() + 1) * sizeof(Row));
    Row* rows = static_cast<Row*>(Allocate(&state->arena, bytes, true));
    for (size_t i = 0; i < layouts.size(); ++i) {
        rows[i].duration = layouts[i].duration;
        for (const SlotNote& note : layouts[i].notes) {
            rows[i].pitch[note.slot] = note.pitch;
            rows[i].attack[note.slot] = note.attack;
        }
    }
    return rows;
}

// Appends a Pattern that plays rows (its own, or borrowed when given); every slot plays
// Instrument 0 and nothing decays unless the caller changes the returned record.
inline Pattern* AddPattern(TestSong* state, const std::vector<RowLayout>& layouts,
                           uint8_t stepsPerTick = 2, uint8_t tempo = 96,
                           Row* borrowedRows = nullptr) {
    Pattern* pattern = static_cast<Pattern*>(Allocate(&state->arena, sizeof(Pattern), true));
    pattern->rows = borrowedRows != nullptr ? borrowedRows : AllocateRows(state, layouts);
    pattern->stepsPerTick = stepsPerTick;
    pattern->tempo = tempo;
    if (state->lastPattern == nullptr) {
        state->song.patterns = pattern;
    } else {
        state->lastPattern->next = pattern;
    }
    state->lastPattern = pattern;
    return pattern;
}

// Appends a Pattern without Rows whose slot j plays Instrument j, so that a build makes the
// table of every audible Instrument.
inline Pattern* AddPatternOfEveryInstrument(TestSong* state) {
    Pattern* pattern = AddPattern(state, {});
    for (int32_t j = 0; j < slotCount; ++j) {
        pattern->slotInstrument[j] = static_cast<uint8_t>(j);
    }
    return pattern;
}

// 65535 x 0.95787^(level / 2), by successive multiplication.
inline int32_t ReferenceLevelAmplitude(int32_t level) {
    double a = 65535.0;
    for (int32_t h = 0; h < level / 2; ++h) {
        a = a * 0.95787;
    }
    return static_cast<int32_t>(a);
}

// What a slot playing a constant table value v at level yields on its own.
inline int16_t ReferenceSteadySample(int32_t v, int32_t level, int32_t mixDivisor) {
    int32_t amplitude = ReferenceLevelAmplitude(level) / mixDivisor;
    return static_cast<int16_t>((v * amplitude) >> 16);
}

// Records every post; returns non-zero (a quit) at post number quitAtPost (0-based), if any.
struct RecordingSink {
    std::vector<int32_t> byteCounts;
    std::vector<int16_t> samples;
    int32_t quitAtPost;
};

inline int32_t RecordPost(void* sink, const int16_t* samples, int32_t byteCount) {
    RecordingSink* recording = static_cast<RecordingSink*>(sink);
    int32_t post = static_cast<int32_t>(recording->byteCounts.size());
    recording->byteCounts.push_back(byteCount);
    recording->samples.insert(recording->samples.end(), samples, samples + byteCount / 2);
    return post == recording->quitAtPost ? 1 : 0;
}

// Renders a Song whose tables are built, from its start, into a fresh recording; the Song is
// gone afterwards.
inline RecordingSink RenderBuilt(TestSong* state, int32_t quitAtPost = -1) {
    RecordingSink sink;
    sink.quitAtPost = quitAtPost;
    StartSynthState(&state->synth, &state->song, state->tables);
    RenderSong(&state->synth, RecordPost, &sink);
    DiscardTestSong(state);
    return sink;
}

inline RecordingSink RenderRecorded(TestSong* state, int32_t quitAtPost = -1) {
    BuildTables(state);
    return RenderBuilt(state, quitAtPost);
}

inline int16_t LeftSample(const RecordingSink& sink, size_t frame) {
    return sink.samples[2 * frame];
}

inline int16_t RightSample(const RecordingSink& sink, size_t frame) {
    return sink.samples[2 * frame + 1];
}

// Compiles every example score and every pinned score that stresses one part of synthesis, builds
// its tables and hands both to check; returns how many scores there were.
inline int32_t ForEachExampleAndPinnedScore(
    const std::function<void(const Song*, const SynthTables*, int32_t index)>& check) {
    int32_t scores = 0;
    for (const char* folder : {TRV_SOURCE_DIR "/examples", TRV_SOURCE_DIR "/tests/pins/scores"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            BlockArena arena;
            InitArena(&arena);
            const Song* song = CompileScore(&arena, entry.path().string().c_str());
            EXPECT_NE(song, nullptr);
            if (song != nullptr) {
                check(song, BuildSynthTables(&arena, song), scores);
            }
            ReleaseAll(&arena);
            scores++;
        }
    }
    return scores;
}

} // namespace trv
