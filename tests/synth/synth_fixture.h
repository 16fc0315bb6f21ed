// Small hand-built Songs for the synthesizer's tests: a play state with one arena, Patterns of
// given Rows, reference formulas for the tables, and sinks that record what the renderer posts.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "compiler/arena.h"
#include "compiler/play_state.h"
#include "platform/platform.h"
#include "synth/synth.h"

// One slot's part of a Row.
struct SlotNote {
    uint8_t slot;
    uint8_t pitch;
    uint8_t attack;
};

struct RowSpec {
    uint8_t duration;
    std::vector<SlotNote> notes;
};

// seed 0x0000, taps 0xB400: its first run is on, so with pitch 0 a slot yields a constant.
constexpr Instrument steadyNoise = {1, {0, 0, 0, 0, 0xB, 4, 0, 0}, 15};
constexpr int32_t steadyNoiseValue = 15 * 512;
constexpr Instrument pureSine = {0, {15, 0, 0, 0, 0, 0, 0, 0}, 15};

// A state record from the heap, as the renderer expects, with the constants and the start
// values of a compilation.
inline PlayState* NewPlayState() {
    PlayState* state = static_cast<PlayState*>(AllocateHeapBlock(sizeof(PlayState), true));
    CompileContext* compile = &state->compile;
    InitArena(&compile->arena);
    compile->waveLength = 16384;
    compile->phaseShift = 18;
    compile->rateMultiple = 4;
    compile->patternTail = &compile->patterns;
    std::memcpy(compile->instruments, defaultInstruments, sizeof(compile->instruments));
    std::memset(compile->voiceLevel, 2, sizeof(compile->voiceLevel));
    return state;
}

// For states that are never rendered.
inline void DiscardPlayState(PlayState* state) {
    ReleaseAll(&state->compile.arena);
    FreeHeapBlock(state);
}

inline Row* AllocateRows(PlayState* state, const std::vector<RowSpec>& specs) {
    uint32_t bytes = static_cast<uint32_t>((specs.size() + 1) * sizeof(Row));
    Row* rows = static_cast<Row*>(Allocate(&state->compile.arena, bytes, true));
    for (size_t i = 0; i < specs.size(); ++i) {
        rows[i].duration = specs[i].duration;
        for (const SlotNote& note : specs[i].notes) {
            rows[i].pitch[note.slot] = note.pitch;
            rows[i].attack[note.slot] = note.attack;
        }
    }
    return rows;
}

// Appends a Pattern that plays rows (its own, or borrowed when given); every slot plays
// Instrument 0 and nothing decays unless the caller changes the returned record.
inline Pattern* AddPattern(PlayState* state, const std::vector<RowSpec>& specs,
                           uint8_t stepsPerTick = 2, uint8_t tempo = 96,
                           Row* borrowedRows = nullptr) {
    CompileContext* compile = &state->compile;
    Pattern* pattern =
        static_cast<Pattern*>(Allocate(&compile->arena, sizeof(Pattern), true));
    pattern->rows = borrowedRows != nullptr ? borrowedRows : AllocateRows(state, specs);
    pattern->stepsPerTick = stepsPerTick;
    pattern->tempo = tempo;
    compile->patternTail->next = pattern;
    compile->patternTail = pattern;
    return pattern;
}

// The step table as it is defined: tempo m lasts m x rateMultiple x 215 / 256 samples, at least 1.
inline int32_t ReferenceStepFrames(int32_t tempo) {
    int32_t frames = (tempo * 4 * 215) >> 8;
    return frames == 0 ? 1 : frames;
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

// Renders a Song whose tables are built into a fresh recording; the state is gone afterwards.
inline RecordingSink RenderBuilt(PlayState* state, int32_t quitAtPost = -1) {
    RecordingSink sink;
    sink.quitAtPost = quitAtPost;
    RenderSong(state, RecordPost, &sink);
    return sink;
}

inline RecordingSink RenderRecorded(PlayState* state, int32_t quitAtPost = -1) {
    BuildSynthTables(state);
    return RenderBuilt(state, quitAtPost);
}

inline int16_t LeftSample(const RecordingSink& sink, size_t frame) {
    return sink.samples[2 * frame];
}

inline int16_t RightSample(const RecordingSink& sink, size_t frame) {
    return sink.samples[2 * frame + 1];
}
