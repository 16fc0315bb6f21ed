// The Instrument wave tables: one cycle of each Instrument's sound, a sum of sine harmonics or
// a run pattern drawn from a feedback shift register, built once before playback.
#include <emmintrin.h>

#include <cstring>

#include "synth/synth_internal.h"

namespace trv {

namespace {

constexpr double volumeGain = 2184.5; // volume 15 gives 32767.5, so a peak of 1.0 truncates to 32767
constexpr int32_t halfWave = waveLength / 2;

// Every Instrument that is silent (volume 0), or that no slot plays, reads this one all-zero
// table, which is never written: a Song's tables then take no memory, and no time, for the
// Instruments it leaves unused.
const int16_t silentTable[waveLength] = {};

// Bit i set when a slot of some Pattern plays Instrument i: only those tables are ever read.
uint32_t PlayedInstruments(const Song* song) {
    uint32_t played = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        for (int32_t j = 0; j < slotCount; ++j) {
            played |= 1u << pattern->slotInstrument[j];
        }
    }
    return played;
}

// The audible harmonic Instruments, summed side by side: each sine is read once for all of
// them. Lane k holds Instrument instrument[k]; unused lanes have zero weights.
struct HarmonicSet {
    int32_t count;                              // audible harmonic Instruments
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
        set->harmonicBits |= strength != 0 ? 1 << h : 0;
    }
}

// The run of entries one lane's sums are gathered in before they are stored: one register of
// 16-bit entries, stored whole, and its mirror likewise.
constexpr int32_t runEntries = 8;
constexpr int32_t runLanes = 8; // lanes of one transposed group

// Row i (entry i of a run, lanes 0..7) becomes lane i's run of entries 0..7.
void TransposeRun(__m128i* row) {
    __m128i a0 = _mm_unpacklo_epi16(row[0], row[1]);
    __m128i a1 = _mm_unpackhi_epi16(row[0], row[1]);
    __m128i a2 = _mm_unpacklo_epi16(row[2], row[3]);
    __m128i a3 = _mm_unpackhi_epi16(row[2], row[3]);
    __m128i a4 = _mm_unpacklo_epi16(row[4], row[5]);
    __m128i a5 = _mm_unpackhi_epi16(row[4], row[5]);
    __m128i a6 = _mm_unpacklo_epi16(row[6], row[7]);
    __m128i a7 = _mm_unpackhi_epi16(row[6], row[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    row[0] = _mm_unpacklo_epi64(b0, b4);
    row[1] = _mm_unpackhi_epi64(b0, b4);
    row[2] = _mm_unpacklo_epi64(b1, b5);
    row[3] = _mm_unpackhi_epi64(b1, b5);
    row[4] = _mm_unpacklo_epi64(b2, b6);
    row[5] = _mm_unpackhi_epi64(b2, b6);
    row[6] = _mm_unpacklo_epi64(b3, b7);
    row[7] = _mm_unpackhi_epi64(b3, b7);
}

// Entries m..m + 7 of the first half, and their mirrors, negated, in the second: entry 16383
// mirrors 0. No entry is -32768, so the negation never overflows.
void StoreMirroredRun(int16_t* table, int32_t m, __m128i run) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(table + m), run);
    __m128i reversed = _mm_shuffle_epi32(
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(run, 0x1B), 0x1B), 0x4E);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(table + waveLength - runEntries - m),
                     _mm_sub_epi16(_mm_setzero_si128(), reversed));
}

// The truncated sums of one run: entry i of every lane.
struct TruncatedRun {
    alignas(16) int32_t value[runEntries][instrumentCount];
};

// Sums entries m0..m0 + 7 of the lanes of pairs Instrument pairs, the harmonics in order, two
// lanes to an SSE2 register (each lane rounds as a scalar would), and truncates them toward 0,
// as a cast does. Entries are summed together so that few pairs still give eight independent
// sums, which keep the adder busy while each one waits for the one before.
template <int32_t pairs>
void SumRun(const double* sines, const HarmonicSet* set, int32_t m0, TruncatedRun* run) {
    constexpr int32_t together = pairs == 1 ? 8 : pairs == 2 ? 4 : pairs <= 4 ? 2 : 1;
    for (int32_t i0 = 0; i0 < runEntries; i0 += together) {
        __m128d sum[together][pairs];
#pragma GCC unroll 8 // keeps the sums in registers
        for (int32_t e = 0; e < together; ++e) {
#pragma GCC unroll 8
            for (int32_t k = 0; k < pairs; ++k) {
                sum[e][k] = _mm_setzero_pd();
            }
        }
        for (int32_t h = 0; h < harmonicCount; ++h) {
            if ((set->harmonicBits & (1 << h)) == 0) {
                continue;
            }
            __m128d sine[together];
#pragma GCC unroll 8
            for (int32_t e = 0; e < together; ++e) {
                sine[e] = _mm_set1_pd(sines[(m0 + i0 + e) * (h + 1)]);
            }
#pragma GCC unroll 8
            for (int32_t k = 0; k < pairs; ++k) {
                __m128d weight = _mm_loadu_pd(&set->weight[h][2 * k]);
#pragma GCC unroll 8
                for (int32_t e = 0; e < together; ++e) {
                    sum[e][k] = _mm_add_pd(sum[e][k], _mm_mul_pd(weight, sine[e]));
                }
            }
        }
#pragma GCC unroll 8
        for (int32_t e = 0; e < together; ++e) {
#pragma GCC unroll 8
            for (int32_t k = 0; k < pairs; ++k) {
                __m128d scaled = _mm_mul_pd(_mm_loadu_pd(&set->gain[2 * k]), sum[e][k]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&run->value[i0 + e][2 * k]),
                                 _mm_cvttpd_epi32(scaled));
            }
        }
    }
}

// Stores the run of lanes first..first + 7 (those below the set's count) at entry m0 of their
// tables, and raises each lane's largest magnitude in largest.
void StoreRunGroup(int16_t* const* tables, const HarmonicSet* set, int32_t first, int32_t m0,
                   const TruncatedRun* run, __m128i* largest) {
    __m128i row[runEntries];
    for (int32_t i = 0; i < runEntries; ++i) {
        const __m128i* lanes = reinterpret_cast<const __m128i*>(&run->value[i][first]);
        // Every sum fits 16 bits, so the saturating pack keeps it as it is.
        row[i] = _mm_packs_epi32(_mm_load_si128(lanes), _mm_load_si128(lanes + 1));
        __m128i negated = _mm_sub_epi16(_mm_setzero_si128(), row[i]);
        *largest = _mm_max_epi16(*largest, _mm_max_epi16(row[i], negated));
    }
    TransposeRun(row);
    for (int32_t l = 0; l < runLanes && first + l < set->count; ++l) {
        StoreMirroredRun(tables[set->instrument[first + l]], m0, row[l]);
    }
}

// Fills the tables of the set's lanes, run by run: each run's sums are turned from entries of
// lanes into runs of entries, so that a lane's run and its mirror are stored 8 entries at once,
// and the largest magnitude of each lane is kept on the way.
template <int32_t pairs>
void FillHarmonicPairs(int16_t* const* tables, const double* sines, const HarmonicSet* set,
                       int32_t* magnitude) {
    constexpr int32_t groups = (2 * pairs + runLanes - 1) / runLanes;
    TruncatedRun run = {}; // lanes past the set's stay 0
    __m128i largest[groups];
    for (int32_t g = 0; g < groups; ++g) {
        largest[g] = _mm_setzero_si128();
    }
    for (int32_t m0 = 0; m0 < halfWave; m0 += runEntries) {
        SumRun<pairs>(sines, set, m0, &run);
        for (int32_t g = 0; g < groups; ++g) {
            StoreRunGroup(tables, set, g * runLanes, m0, &run, &largest[g]);
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        alignas(16) int16_t lanes[runLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), largest[g]);
        for (int32_t l = 0; l < runLanes && g * runLanes + l < set->count; ++l) {
            magnitude[set->instrument[g * runLanes + l]] = lanes[l];
        }
    }
}

using FillFunction = void (*)(int16_t* const*, const double*, const HarmonicSet*, int32_t*);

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
// until they have left bit 31, and the table keeps that pattern. Returns the table's largest
// magnitude: volume x 512 if any run is on, else 0.
int32_t FillNoiseTable(int16_t* table, const Instrument& instrument) {
    const uint8_t* p = instrument.params;
    uint32_t seed = ((p[0] * 16u + p[1]) * 16u + p[2]) * 16u + p[3];
    uint32_t taps = ((p[4] * 16u + p[5]) * 16u + p[6]) * 16u + p[7];
    int32_t runLength = 1 << (24 - phaseShift); // one register step per 2^24 of phase
    int32_t on = instrument.volume << 9;
    int32_t magnitude = 0;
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
        magnitude = value > magnitude ? value : magnitude;
        for (int32_t k = 0; k < runLength; ++k) {
            table[l + k] = value;
        }
    }
    return magnitude;
}

} // namespace

// The tables of a load share one block: one allocation instead of up to sixteen, and once
// glibc has seen a block that large freed it serves the next load's from pages its heap keeps,
// where sixteen small blocks were handed back, and faulted in afresh, at every load.
void BuildWaveTables(BlockArena* arena, const Song* song, SynthTables* tables) {
    uint32_t played = PlayedInstruments(song);
    bool built[instrumentCount];
    int32_t builtCount = 0;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        built[i] = song->instruments[i].volume != 0 && (played & (1u << i)) != 0;
        builtCount += built[i] ? 1 : 0;
    }
    int16_t* block = nullptr;
    if (builtCount != 0) {
        uint32_t blockBytes = ArrayBytes(int64_t{builtCount} * waveLength, sizeof(int16_t));
        block = static_cast<int16_t*>(Allocate(arena, blockBytes, false));
    }
    int16_t* filled[instrumentCount];
    HarmonicSet set;
    std::memset(&set, 0, sizeof(set));
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        tables->waveMagnitude[i] = 0;
        if (!built[i]) {
            filled[i] = nullptr;
            tables->waveTable[i] = silentTable;
            continue;
        }
        filled[i] = block;
        block += waveLength;
        tables->waveTable[i] = filled[i];
        if (instrument.kind == instrumentHarmonic) {
            AddHarmonicLane(&set, i, instrument);
        } else {
            tables->waveMagnitude[i] = FillNoiseTable(filled[i], instrument);
        }
    }
    if (set.count != 0) {
        fillHarmonicPairs[(set.count + 1) / 2](filled, HarmonicSines(), &set,
                                                tables->waveMagnitude);
    }
}

} // namespace trv
