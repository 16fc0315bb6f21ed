// The synthesizer's interface: the tables built once per Song, the state of one player of a
// Song, and the renderer that pulls PCM from such a state.
#pragma once

#include <cstdint>

#include "arrangement/arrangement.h"

namespace trv {

// Everything the renderer looks up, built once per Song and never changed after: any number
// of SynthStates may read one set at once.
struct SynthTables {
    int32_t mixDivisor;                        // 3..6: divides every level amplitude
    uint32_t pitchIncrement[pitchCount];       // phase step per sample of each pitch index
    int32_t levelAmplitude[levelCount];        // amplitude of each level index, undivided
    // One table of waveLength samples per Instrument. Every sample fits 16 bits (a harmonic
    // table peaks at 32767, a noise table at 15 x 512), so the tables are stored that narrow:
    // half the cache they would take at 32 bits, and the mixer's multiply-adds take them as is.
    const int16_t* waveTable[instrumentCount];
    int32_t waveMagnitude[instrumentCount];    // largest magnitude in each Instrument's table
};

// One player of a Song: everything that changes while playing, and where it has got to. Two
// states over the same Song and tables never touch each other. The cursor stands at step
// rowStep of the Row, stepFrame frames into that step; the Row has started, and every step
// before rowStep has decayed.
struct SynthState {
    const Song* song;
    const SynthTables* tables;
    uint64_t frame;                       // frames of the Song played or passed over so far
    const Pattern* pattern;               // Pattern being played; nullptr once the Song has ended
    const Row* row;                       // Row being played, of that Pattern
    int32_t rowStep;                      // steps of the Row already played
    int32_t stepFrame;                    // frames of the current step already played
    uint32_t slotPhase[slotCount];        // wrapping phase accumulator
    uint32_t slotIncrement[slotCount];    // phase step per sample
    int32_t slotAmplitude[slotCount];     // levelAmplitude[slotLevel] / mixDivisor
    uint8_t slotLevel[slotCount];         // level index of the note each slot plays
    uint8_t decayCounter[slotCount];      // steps left until the next decay step; 0 = none
    const int16_t* slotWave[slotCount];   // wave table each slot plays
    int32_t slotMagnitude[slotCount];     // waveMagnitude of that table
    // The mixer's pass order flips every chunk, so that a chunk starts on the tables the last
    // one ended on while they are still in the cache; the PCM is the same in either order.
    bool mixBackward;
};

// Builds the tables of the Song into arena: mixDivisor, the wave tables and their magnitudes,
// pitchIncrement and levelAmplitude. Throws LoadError when the arena cannot get memory.
const SynthTables* BuildSynthTables(BlockArena* arena, const Song* song);

// Computes, once per process, what the tables of every Song share (the sines the harmonic
// tables are summed from). A host that calls it before its first load spares that load the
// cost; a build that finds it not yet done does it first.
void PrepareSharedTables();

// Puts the state at the Song's first frame, every slot silent at its start level.
void StartSynthState(SynthState* state, const Song* song, const SynthTables* tables);

// Puts the state at frame of its Song (set by StartSynthState), exactly as StartSynthState
// and then rendering frame frames would leave it, without rendering them: the cost grows with
// the Rows passed over, not with the frames. A frame at or past the Song's frameCount puts it
// at the end. Where the state stood before does not matter to the result; a frame ahead of it
// is reached from there, passing over only the Rows in between, and any other from the start.
void PositionSynthState(SynthState* state, uint64_t frame);

// Renders up to maxFrames frames of 16-bit stereo from the state's cursor into samples (left
// sample of each frame first) and moves the cursor on; returns the frames rendered, fewer than
// maxFrames only at the end of the Song, and 0 from there on.
uint32_t RenderFrames(SynthState* state, int16_t* samples, uint32_t maxFrames);

// Hands one block on: returns 0 when it was delivered, non-zero when the consumer has quit.
// byteCount is blockBytes for a full block, 4 x frames for the short last one, 0 at the end.
using PostBlockFunction = int32_t (*)(void* sink, const int16_t* samples, int32_t byteCount);

// Renders from the state's cursor to the end of the Song through post: full blocks, the short
// last block if any, then the empty block; stops early when the consumer quits, with the
// cursor then up to a few blocks past the last block posted.
void RenderSong(SynthState* state, PostBlockFunction post, void* sink);

} // namespace trv
