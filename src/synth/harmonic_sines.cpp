// The sines every harmonic table is summed from. They depend on nothing of a Song, so they are
// computed once per process (by the plug-in's Init, or else by the first build) and every
// later build reads them as they are: no sine is computed, and no scratch block touched, per
// load.
#include <cmath>

#include "synth/synth_internal.h"

namespace trv {

namespace {

constexpr double cycleAngle = 6.28318; // deliberately not the full 2 pi: the tables are tuned to it
constexpr int32_t halfWave = waveLength / 2;

// Bit h of divisorBits[r] is set when h + 1 divides r; 840 is a multiple of 1 to 8, so
// r = n mod 840 tells which harmonics n is a multiple of.
constexpr int32_t divisorCycle = 840;

struct DivisorBits {
    uint8_t bits[divisorCycle];
};

constexpr DivisorBits MakeDivisorBits() {
    DivisorBits table = {};
    for (int32_t r = 0; r < divisorCycle; ++r) {
        for (int32_t h = 0; h < harmonicCount; ++h) {
            table.bits[r] |= static_cast<uint8_t>(r % (h + 1) == 0 ? 1 << h : 0);
        }
    }
    return table;
}

constexpr DivisorBits divisorBits = MakeDivisorBits();

struct SineTable {
    double sine[harmonicSineCount];
};

SineTable sineTable;

// Sine n is read only when n = m x (h + 1) with m below half a cycle, so n from region
// j x halfWave on only by harmonics above j; the others stay 0 and are never read.
const double* FillHarmonicSines() {
    double w = cycleAngle / waveLength;
    int32_t residue = 0;
    for (int32_t region = 0; region * halfWave < harmonicSineCount; ++region) {
        int32_t bits = 0xFF << region;
        int32_t end = (region + 1) * halfWave < harmonicSineCount ? (region + 1) * halfWave
                                                                  : harmonicSineCount;
        for (int32_t n = region * halfWave; n < end; ++n) {
            if ((divisorBits.bits[residue] & bits) != 0) {
                sineTable.sine[n] = std::sin(w * static_cast<double>(n));
            }
            residue = residue + 1 == divisorCycle ? 0 : residue + 1;
        }
    }
    return sineTable.sine;
}

} // namespace

// The first caller fills the table; a build on another thread at the same time waits for it.
const double* HarmonicSines() {
    static const double* const sines = FillHarmonicSines();
    return sines;
}

void PrepareSharedTables() {
    HarmonicSines();
}

} // namespace trv
