// The Instrument wave tables: one cycle of each Instrument's sound, a sum of sine harmonics or
// a run pattern drawn from a feedback shift register, built once before playback.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "synth/synth_internal.h"

namespace trv {

namespace {

constexpr int32_t harmonicCount = 8;
constexpr double cycleAngle = 6.28318; // deliberately not the full 2 pi: the tables are tuned to it
constexpr double volumeGain = 2184.5;  // volume 15 gives 32767.5, so a peak of 1.0 truncates to 32767

// Every silent Instrument (volume 0) reads this one all-zero table, which is never written:
// a Song's tables then take no memory, and no time, for the Instruments it leaves unused.
const int16_t silentTable[waveLength] = {};

// The audible harmonic Instruments, summed side by side: each sine is read once for all of
// them. Lane k holds Instrument instrument[k]; unused lanes have zero weights.
struct HarmonicSet {
    int32_t count;                              // audible harmonic Instruments
    int32_t highest;                            // highest harmonic any of them uses; 0 = none
    int32_t harmonicBits;                       // bit h set when any of them uses harmonic h + 1
    int32_t instrument[instrumentCount];        // Instrument index of each lane
    double gain[instrumentCount];               // volume x 2184.5 of each lane
    double weight[harmonicCount][instrumentCount]; // strength / strength sum, 0 where left out
};

// A left-out harmonic gets weight 0, so its term is a zero of either sign: that leaves every
// sum as it was but for the sign of a zero, which truncation makes 0 either way; and an
// all-zero set of strengths never divides by its zero sum.
void AddHarmonicLane(HarmonicSet* set, int32_t index, const Instrument& instrument) {
    int32_t lane = set->count++;
    int32_t strengthSum = 0;
    for (int32_t h = 0; h < harmonicCount; ++h) {
        strengthSum += instrument.params[h];
    }
    set->instrument[lane] = index;
    set->gain[lane] = instrument.volume * volumeGain;
    for (int32_t h = 0; h < harmonicCount; ++h) {
        uint8_t strength = instrument.params[h];
        set->weight[h][lane] = strength != 0 ? static_cast<double>(strength) / strengthSum : 0.0;
        if (strength != 0) {
            set->harmonicBits |= 1 << h;
            set->highest = set->highest > h + 1 ? set->highest : h + 1;
        }
    }
}

void CollectHarmonics(HarmonicSet* set, const Instrument* instruments) {
    std::memset(set, 0, sizeof(*set));
    for (int32_t i = 0; i < instrumentCount; ++i) {
        if (instruments[i].volume != 0 && instruments[i].kind == instrumentHarmonic) {
            AddHarmonicLane(set, i, instruments[i]);
        }
    }
}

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

// sines[n] = sin(w x n) for every n = m x (h + 1), m below half, of a harmonic in use; n from
// region j x half on is reached only by harmonics above j. The sine of w times an integer is
// the same double whichever harmonic asks for it, so all harmonics of all Instruments share it.
void FillSines(double* sines, const HarmonicSet* set, int32_t half, int32_t count, double w) {
    int32_t residue = 0;
    for (int32_t region = 0; region * half < count; ++region) {
        int32_t bits = set->harmonicBits & (0xFF << region);
        int32_t end = (region + 1) * half < count ? (region + 1) * half : count;
        for (int32_t n = region * half; n < end; ++n) {
            if ((divisorBits.bits[residue] & bits) != 0) {
                sines[n] = std::sin(w * static_cast<double>(n));
            }
            residue = residue + 1 == divisorCycle ? 0 : residue + 1;
        }
    }
}

// Entry l of the first half and its mirror, negated, in the second: entry 16383 mirrors 0.
void StoreMirrored(int16_t* table, int32_t l, int32_t v) {
    table[l] = static_cast<int16_t>(v);
    table[waveLength - 1 - l] = static_cast<int16_t>(-v);
}

// Sums, for every entry m of half a cycle, the harmonics in order into the lanes of pairs
// Instrument pairs at once, two lanes to an SSE2 register (each lane rounds as a scalar
// would), then mirrors each lane's half, negated, into the other half of its table.
template <int32_t pairs>
void FillHarmonicPairs(int16_t* const* tables, const double* sines, const HarmonicSet* set) {
    for (int32_t m = 0; m < waveLength / 2; ++m) {
        __m128d sum[pairs];
#pragma GCC unroll 8 // keeps the sums in registers
        for (int32_t k = 0; k < pairs; ++k) {
            sum[k] = _mm_setzero_pd();
        }
        for (int32_t h = 0; h < harmonicCount; ++h) {
            if ((set->harmonicBits & (1 << h)) == 0) {
                continue;
            }
            __m128d sine = _mm_set1_pd(sines[m * (h + 1)]);
#pragma GCC unroll 8
            for (int32_t k = 0; k < pairs; ++k) {
                __m128d weight = _mm_loadu_pd(&set->weight[h][2 * k]);
                sum[k] = _mm_add_pd(sum[k], _mm_mul_pd(weight, sine));
            }
        }
#pragma GCC unroll 8
        for (int32_t k = 0; k < pairs; ++k) {
            __m128d scaled = _mm_mul_pd(_mm_loadu_pd(&set->gain[2 * k]), sum[k]);
            __m128i v = _mm_cvttpd_epi32(scaled); // truncates toward 0, as a cast does
            StoreMirrored(tables[set->instrument[2 * k]], m, _mm_cvtsi128_si32(v));
            if (2 * k + 1 < set->count) {
                StoreMirrored(tables[set->instrument[2 * k + 1]], m,
                              _mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
            }
        }
    }
}

using FillFunction = void (*)(int16_t* const*, const double*, const HarmonicSet*);

// Indexed by the number of pairs the audible Instruments fill, 1 to 8.
constexpr FillFunction fillHarmonicPairs[instrumentCount / 2 + 1] = {
    nullptr,
    FillHarmonicPairs<1>,
    FillHarmonicPairs<2>,
    FillHarmonicPairs<3>,
    FillHarmonicPairs<4>,
    FillHarmonicPairs<5>,
    FillHarmonicPairs<6>,
    FillHarmonicPairs<7>,
    FillHarmonicPairs<8>,
};

// The register is 32 bits wide on purpose: bits shifted past bit 15 delay the reload from taps
// until they have left bit 31, and the table keeps that pattern.
void FillNoiseTable(int16_t* table, const Instrument& instrument) {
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
        int16_t value = static_cast<int16_t>((r & 0x8000u) != 0 ? on : 0);
        for (int32_t k = 0; k < runLength; ++k) {
            table[l + k] = value;
        }
    }
}

// Harmonic h + 1 of entry m reads sine number m x (h + 1); the sines are a scratch block,
// released once every harmonic table is summed.
void BuildHarmonicTables(BlockArena* arena, const Song* song, int16_t* const* tables) {
    HarmonicSet set;
    CollectHarmonics(&set, song->instruments);
    if (set.count == 0) {
        return;
    }
    int32_t half = waveLength / 2;
    int32_t sineCount = (half - 1) * set.highest + 1;
    uint32_t sineBytes = ArrayBytes(sineCount, sizeof(double));
    double* sines = static_cast<double*>(Allocate(arena, sineBytes, false));
    FillSines(sines, &set, half, sineCount, cycleAngle / waveLength);
    fillHarmonicPairs[(set.count + 1) / 2](tables, sines, &set);
    Release(arena, sines);
}

} // namespace

void BuildWaveTables(BlockArena* arena, const Song* song, SynthTables* tables) {
    uint32_t tableBytes = ArrayBytes(waveLength, sizeof(int16_t));
    int16_t* filled[instrumentCount];
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        if (instrument.volume == 0) {
            filled[i] = nullptr;
            tables->waveTable[i] = silentTable;
            continue;
        }
        filled[i] = static_cast<int16_t*>(Allocate(arena, tableBytes, false));
        tables->waveTable[i] = filled[i];
        if (instrument.kind != instrumentHarmonic) {
            FillNoiseTable(filled[i], instrument);
        }
    }
    BuildHarmonicTables(arena, song, filled);
}

} // namespace trv
