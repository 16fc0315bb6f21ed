// The synthesizer's internal steps, shared by its own files and its tests.
#pragma once

#include "synth/synth.h"

namespace trv {

constexpr int32_t loudestAmplitude = 65535; // levelAmplitude of level 0, before the divisor
constexpr int32_t smallestMixDivisor = 3;

// Fills tables->waveTable with one table per Instrument of the Song, audible ones from arena;
// every silent Instrument gets one shared all-zero table that lives outside it.
void BuildWaveTables(BlockArena* arena, const Song* song, SynthTables* tables);

// Decay raises a level by 2 up to this one, where an even level stays.
constexpr uint8_t lastLevel = 254;

// levelAmplitude[level] / mixDivisor, as a slot plays it.
int32_t AmplitudeOf(const SynthState* state, uint8_t level);

// Moves the cursor from a Pattern's terminator on to the next Row that plays, entering the
// Patterns on the way (their Instruments and decay counters), and starts that Row (its pitches
// and attacks); the Song has ended when no Row is left, and pattern is nullptr then.
void EnterPlayingRow(SynthState* state);

// Mixes frames (1 to blockFrames) of the state's slots at their present increments and
// amplitudes into out and advances their phases; nothing else in the state changes.
void MixFrames(SynthState* state, int32_t frames, int16_t* out);

} // namespace trv
