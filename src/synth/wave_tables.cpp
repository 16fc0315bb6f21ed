// The Instrument wave tables: one cycle of each Instrument's sound, a sum of sine harmonics or
// a run pattern drawn from a feedback shift register, built once before playback.
#include <cmath>
#include <cstring>

#include "synth/synth.h"

namespace {

constexpr int32_t harmonicCount = 8;
constexpr double cycleAngle = 6.28318; // deliberately not the full 2 pi: the tables are tuned to it
constexpr double volumeGain = 2184.5;  // volume 15 gives 32767.5, so a peak of 1.0 truncates to 32767

// The highest harmonic (1..8) that any audible harmonic Instrument uses: 0 when they are all
// silent sets of strengths, -1 when no audible harmonic Instrument exists.
int32_t HighestHarmonic(const Instrument* instruments) {
    int32_t highest = -1;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const Instrument& instrument = instruments[i];
        if (instrument.volume == 0 || instrument.kind != instrumentHarmonic) {
            continue;
        }
        highest = highest < 0 ? 0 : highest;
        for (int32_t h = harmonicCount - 1; h >= highest; --h) {
            if (instrument.params[h] != 0) {
                highest = h + 1;
                break;
            }
        }
    }
    return highest;
}

// sines[n] = sin(w x n) for n = 0 .. count - 1. The sine of w times an integer is the same
// double whichever harmonic asks for it, so every harmonic of every Instrument shares them.
void FillSines(double* sines, int32_t count, double w) {
    for (int32_t n = 0; n < count; ++n) {
        sines[n] = std::sin(w * static_cast<double>(n));
    }
}

// Sums the harmonics into scratch (half a cycle) and mirrors the half, negated, into table.
void FillHarmonicTable(int32_t* table, double* scratch, const double* sines,
                       const Instrument& instrument, int32_t waveLength) {
    int32_t half = waveLength / 2;
    int32_t strengthSum = 0;
    for (int32_t h = 0; h < harmonicCount; ++h) {
        strengthSum += instrument.params[h];
    }
    std::memset(scratch, 0, sizeof(double) * static_cast<size_t>(half));
    for (int32_t h = 0; h < harmonicCount; ++h) {
        if (instrument.params[h] == 0) {
            continue; // also keeps an all-zero set from dividing by a zero sum
        }
        double a = static_cast<double>(instrument.params[h]) / static_cast<double>(strengthSum);
        int32_t multiple = h + 1;
        for (int32_t m = 0; m < half; ++m) {
            scratch[m] = scratch[m] + a * sines[m * multiple];
        }
    }
    double g = instrument.volume * volumeGain;
    for (int32_t l = 0; l < half; ++l) {
        int32_t v = static_cast<int32_t>(g * scratch[l]);
        table[l] = v;
        table[waveLength - 1 - l] = -v;
    }
}

// The register is 32 bits wide on purpose: bits shifted past bit 15 delay the reload from taps
// until they have left bit 31, and the table keeps that pattern.
void FillNoiseTable(int32_t* table, const Instrument& instrument, int32_t waveLength,
                    int32_t phaseShift) {
    const uint8_t* p = instrument.params;
    uint32_t seed = ((p[0] * 16u + p[1]) * 16u + p[2]) * 16u + p[3];
    uint32_t taps = ((p[4] * 16u + p[5]) * 16u + p[6]) * 16u + p[7];
    int32_t runLength = 1 << (24 - phaseShift); // one register step per 2^24 of phase
    int32_t on = instrument.volume << 9;
    uint32_t r = seed;
    for (int32_t l = 0; l < waveLength; l += runLength) {
        if (r == 0) {
            r = taps;
        }
        r <<= 1;
        if ((r & 0x10000u) != 0) {
            r ^= taps;
        }
        int32_t value = (r & 0x8000u) != 0 ? on : 0;
        for (int32_t k = 0; k < runLength; ++k) {
            table[l + k] = value;
        }
    }
}

} // namespace

void BuildWaveTables(PlayState* state) {
    CompileContext* compile = &state->compile;
    BlockArena* arena = &compile->arena;
    int32_t waveLength = compile->waveLength;
    int32_t half = waveLength / 2;
    uint32_t tableBytes = static_cast<uint32_t>(waveLength) * sizeof(int32_t);

    int32_t highest = HighestHarmonic(compile->instruments);
    double* sines = nullptr;
    double* scratch = nullptr;
    if (highest >= 0) {
        int32_t sineCount = (half - 1) * highest + 1;
        uint32_t sineBytes = static_cast<uint32_t>(sineCount) * sizeof(double);
        uint32_t scratchBytes = static_cast<uint32_t>(half) * sizeof(double);
        sines = static_cast<double*>(Allocate(arena, sineBytes, false));
        scratch = static_cast<double*>(Allocate(arena, scratchBytes, true));
        FillSines(sines, sineCount, cycleAngle / waveLength);
    }
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const Instrument& instrument = compile->instruments[i];
        bool silent = instrument.volume == 0;
        int32_t* table = static_cast<int32_t*>(Allocate(arena, tableBytes, silent));
        state->synth.waveTable[i] = table;
        if (silent) {
            continue;
        }
        if (instrument.kind == instrumentHarmonic) {
            FillHarmonicTable(table, scratch, sines, instrument, waveLength);
        } else {
            FillNoiseTable(table, instrument, waveLength, compile->phaseShift);
        }
    }
    if (highest >= 0) {
        Release(arena, scratch);
        Release(arena, sines);
    }
}
