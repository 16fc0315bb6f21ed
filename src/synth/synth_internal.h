// The synthesizer's internal steps, shared by its own files and its tests.
#pragma once

#include "synth/synth.h"

namespace trv {

constexpr int32_t loudestAmplitude = 65535; // levelAmplitude of level 0, before the divisor
constexpr int32_t smallestMixDivisor = 3;

// Fills tables->waveTable and waveMagnitude with one table per Instrument of the Song: from
// arena for each audible Instrument that a Pattern gives a slot, and one shared all-zero table,
// which lives outside it, for every Instrument that is silent or that no slot plays.
void BuildWaveTables(BlockArena* arena, const Song* song, SynthTables* tables);

// A harmonic Instrument sums its first harmonicCount harmonics.
constexpr int32_t harmonicCount = 8;
// sin(w x n) for n below harmonicSineCount, w = 6.28318 / waveLength: harmonic h + 1 of entry m
// of half a cycle reads sine m x (h + 1). Filled on the first call, by std::sin, and shared by
// every build after it; a caller on another thread meanwhile waits for the fill.
constexpr int32_t harmonicSineCount = (waveLength / 2 - 1) * harmonicCount + 1;
const double* HarmonicSines();

// Decay raises a level by 2 up to this one, where an even level stays.
constexpr uint8_t lastLevel = 254;

// levelAmplitude[level] / mixDivisor, as a slot plays it.
int32_t AmplitudeOf(const SynthState* state, uint8_t level);

// Moves the cursor from a Pattern's terminator on to the next Row that plays, entering the
// Patterns on the way (their Instruments and decay counters), and starts that Row (its pitches
// and attacks); the Song has ended when no Row is left, and pattern is nullptr then.
void EnterPlayingRow(SynthState* state);

// Most frames one MixFrames call mixes. A pass over a longer chunk finds more of its table's
// entries in the cache, fetched by the frames before: four blocks mix 4 slots about a third
// faster than one; longer chunks gained little more and take more stack for their sums.
constexpr int32_t mixChunkFrames = 4 * blockFrames;

// Mixes frames (1 to mixChunkFrames) of the state's slots at their present increments and
// amplitudes into out and advances their phases; nothing else in the state changes.
void MixFrames(SynthState* state, int32_t frames, int16_t* out);

// Which body of the mixer MixFrames runs where a build carries two: the one the processor
// takes, or always the baseline, so that tests can hold the two against each other on a
// processor that takes the other. Set only while nothing renders.
enum class MixerBody : uint8_t { chosenByProcessor, baseline };
void SelectMixerBody(MixerBody body);

} // namespace trv
