// The synthesis state that follows the CompileContext in the per-play state record.
#pragma once

#include <cstdint>

#include "arrangement/song.h"

constexpr int32_t pitchCount = 89;
constexpr int32_t levelCount = 256;

struct SynthState {
    int32_t mixDivisor;                 // 3..6: divides every level amplitude
    int32_t slotAmplitude[slotCount];   // levelAmplitude[level] / mixDivisor
    uint32_t slotIncrement[slotCount];  // phase step per sample
    uint32_t slotPhase[slotCount];      // wrapping phase accumulator
    uint8_t decayCounter[slotCount];    // steps left until the next decay step; 0 = none
    uint32_t pitchIncrement[pitchCount];
    int32_t levelAmplitude[levelCount];
    const int32_t* slotWave[slotCount]; // wave table each slot plays
    int32_t* waveTable[instrumentCount];// one table of waveLength samples per Instrument
};
