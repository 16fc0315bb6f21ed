// Tests of the Instrument wave tables: telling entries of sine and noise tables, silent
// Instruments, and every harmonic table against a direct evaluation of its sum of sines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "synth_fixture.h"

using namespace trv;

namespace {

constexpr int32_t waveLength = 16384;
constexpr int32_t runLength = 64;

// Builds the wave tables with Instrument 0 set to instrument (the others keep their defaults),
// every Instrument played by a slot.
TestSong* BuildWithInstrument(const Instrument& instrument) {
    TestSong* state = NewTestSong();
    AddPatternOfEveryInstrument(state);
    state->song.instruments[0] = instrument;
    BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
    return state;
}

// The harmonic table as the definition reads, one sine per term and nothing shared.
std::vector<int32_t> DirectHarmonicTable(const Instrument& instrument) {
    std::vector<int32_t> table(waveLength);
    int32_t sum = 0;
    for (uint8_t strength : instrument.params) {
        sum += strength;
    }
    double w = 6.28318 / waveLength;
    for (int32_t m = 0; m < waveLength / 2; ++m) {
        double s = 0.0;
        for (int32_t h = 0; h < 8; ++h) {
            if (instrument.params[h] != 0) {
                double a = static_cast<double>(instrument.params[h]) / sum;
                s = s + a * std::sin(w * static_cast<double>(m * (h + 1)));
            }
        }
        int32_t v = static_cast<int32_t>(instrument.volume * 2184.5 * s);
        table[m] = v;
        table[waveLength - 1 - m] = -v;
    }
    return table;
}

// Every sine a harmonic table reads, from the table shared by all builds, is the one std::sin
// gives for its argument, bit for bit, and a second call returns the same table.
TEST(WaveTables, SharedSinesAreTheLibrarySines) {
    PrepareSharedTables();
    const double* sines = HarmonicSines();
    EXPECT_EQ(HarmonicSines(), sines);
    double w = 6.28318 / waveLength;
    for (int32_t h = 0; h < 8; ++h) {
        for (int32_t m = 0; m < waveLength / 2; ++m) {
            int32_t n = m * (h + 1);
            ASSERT_EQ(sines[n], std::sin(w * static_cast<double>(n))) << "sine " << n;
        }
    }
}

struct EntryCase {
    const char* name;
    Instrument instrument;
    std::vector<std::pair<int32_t, int32_t>> entries; // index, value
};

TEST(WaveTables, TellingEntries) {
    const EntryCase cases[] = {
        {"PureSine", pureSine,
         {{0, 0}, {1, 12}, {2, 25}, {4095, 32767}, {4096, 32767}, {4097, 32767},
          {8191, 12}, {8192, -12}, {16382, -12}, {16383, 0}}},
        {"SecondHarmonicOnly", {0, {0, 15, 0, 0, 0, 0, 0, 0}, 15},
         {{2048, 32767}, {4096, 0}, {6144, -32767}, {8191, -25}, {8192, 25}}},
        {"ReloadWaitsForHighBits", {1, {8, 9, 1, 0xA, 1, 2, 3, 4}, 15},
         {{0, 0}, {1088, 0}, {1215, 0}, {1216, 7680}, {1279, 7680}}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = BuildWithInstrument(c.instrument);
        const int16_t* table = state->tablesBuilt.waveTable[0];
        for (const auto& [index, value] : c.entries) {
            EXPECT_EQ(table[index], value) << "entry " << index;
        }
        DiscardTestSong(state);
    }
}

struct SilentCase {
    const char* name;
    Instrument instrument;
};

TEST(WaveTables, SilentInstrumentsGiveAllZeroTables) {
    const SilentCase cases[] = {
        {"HarmonicAtVolumeZero", {0, {15, 4, 0, 8, 0, 0, 0, 0}, 0}},
        {"NoiseAtVolumeZero", {1, {0, 0, 0, 0, 0xB, 4, 0, 0}, 0}},
        {"HarmonicWithoutStrengths", {0, {0, 0, 0, 0, 0, 0, 0, 0}, 15}},
        {"NoiseWithoutSeedOrTaps", {1, {0, 0, 0, 0, 0, 0, 0, 0}, 15}},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        AddPatternOfEveryInstrument(state);
        // Every Instrument the same, so no other table needs the shared sines.
        for (Instrument& instrument : state->song.instruments) {
            instrument = c.instrument;
        }
        BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
        for (int32_t i = 0; i < instrumentCount; ++i) {
            const int16_t* table = state->tablesBuilt.waveTable[i];
            int32_t nonZero = 0;
            for (int32_t l = 0; l < waveLength; ++l) {
                nonZero += table[l] != 0 ? 1 : 0;
            }
            EXPECT_EQ(nonZero, 0) << "Instrument " << i;
        }
        DiscardTestSong(state);
    }
}

struct NoiseRunCase {
    const char* name;
    Instrument instrument;
    std::vector<int32_t> firstRuns;
};

TEST(WaveTables, NoiseRunsFollowTheRegister) {
    const NoiseRunCase cases[] = {
        {"SeedZeroLoadsTaps", {1, {0, 0, 0, 0, 0xB, 4, 0, 0}, 8},
         {4096, 0, 0, 0, 0, 4096, 0, 0, 4096, 0, 0, 0, 4096, 4096, 0, 4096, 4096, 0, 0, 4096}},
        {"HighBitsDelayTheReload", {1, {8, 9, 1, 0xA, 1, 2, 3, 4}, 15},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7680}},
        {"AnyNonZeroKindIsNoise", {2, {0, 0, 0, 0, 0xB, 4, 0, 0}, 8},
         {4096, 0, 0, 0, 0, 4096}},
    };
    for (const NoiseRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = BuildWithInstrument(c.instrument);
        const int16_t* table = state->tablesBuilt.waveTable[0];
        for (size_t run = 0; run < c.firstRuns.size(); ++run) {
            for (int32_t k = 0; k < runLength; ++k) {
                ASSERT_EQ(table[run * runLength + k], c.firstRuns[run])
                    << "run " << run << " entry " << k;
            }
        }
        // Every run of the whole table is 64 equal entries of 0 or volume x 512.
        for (int32_t l = 0; l < waveLength; ++l) {
            ASSERT_EQ(table[l], table[l - l % runLength]) << "entry " << l;
            ASSERT_TRUE(table[l] == 0 || table[l] == c.instrument.volume * 512) << "entry " << l;
        }
        DiscardTestSong(state);
    }
}

TEST(WaveTables, HarmonicTablesEqualTheDirectSum) {
    TestSong* state = NewTestSong();
    AddPatternOfEveryInstrument(state);
    // A to E keep their defaults; F to P add sets that reach every harmonic, a range of
    // volumes and an all-zero set among them, so all sixteen are summed side by side.
    const Instrument extra[] = {
        {0, {15, 15, 15, 15, 15, 15, 15, 15}, 15},
        {0, {1, 2, 3, 4, 5, 6, 7, 8}, 7},
        {0, {0, 0, 0, 0, 0, 0, 0, 9}, 1},
        {0, {3, 0, 11, 0, 2, 0, 13, 0}, 12},
        pureSine,
        {0, {0, 0, 0, 0, 0, 0, 0, 0}, 9},
        {0, {0, 0, 7, 0, 0, 0, 0, 0}, 15},
        {0, {9, 1, 0, 0, 0, 0, 0, 0}, 3},
        {0, {0, 0, 0, 0, 0, 15, 15, 0}, 11},
        {0, {2, 4, 6, 8, 10, 12, 14, 15}, 15},
        {0, {15, 14, 13, 12, 11, 10, 9, 8}, 14},
    };
    for (size_t i = 0; i < std::size(extra); ++i) {
        state->song.instruments[5 + i] = extra[i];
    }
    BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
    for (int32_t i = 0; i < instrumentCount; ++i) {
        SCOPED_TRACE("Instrument " + std::to_string(i));
        std::vector<int32_t> expected = DirectHarmonicTable(state->song.instruments[i]);
        const int16_t* table = state->tablesBuilt.waveTable[i];
        for (int32_t l = 0; l < waveLength; ++l) {
            ASSERT_EQ(table[l], expected[l]) << "entry " << l;
            ASSERT_LE(std::abs(table[l]), 32767) << "entry " << l;
        }
    }
    DiscardTestSong(state);
}

// Random sets of sixteen Instruments, strengths and volumes 0..15, some of them noise, so that
// lanes of every count and every mix of harmonics are summed side by side: every entry of every
// harmonic table equals the direct sum, and every magnitude the largest entry.
TEST(WaveTables, RandomInstrumentSetsEqualTheDirectSum) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int32_t> nibble(0, 15);
    for (int32_t round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestSong* state = NewTestSong();
        AddPatternOfEveryInstrument(state);
        for (Instrument& instrument : state->song.instruments) {
            instrument.kind = nibble(random) < 3 ? instrumentNoise : instrumentHarmonic;
            for (uint8_t& param : instrument.params) {
                // Half the strengths 0, so that Instruments leave harmonics out.
                param = static_cast<uint8_t>(nibble(random) < 8 ? 0 : nibble(random));
            }
            instrument.volume = static_cast<uint8_t>(nibble(random));
        }
        BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
        for (int32_t i = 0; i < instrumentCount; ++i) {
            SCOPED_TRACE("Instrument " + std::to_string(i));
            const Instrument& instrument = state->song.instruments[i];
            const int16_t* table = state->tablesBuilt.waveTable[i];
            int32_t largest = 0;
            for (int32_t l = 0; l < waveLength; ++l) {
                largest = std::max(largest, std::abs(static_cast<int32_t>(table[l])));
            }
            EXPECT_EQ(state->tablesBuilt.waveMagnitude[i], largest);
            if (instrument.kind != instrumentHarmonic || instrument.volume == 0) {
                continue;
            }
            std::vector<int32_t> expected = DirectHarmonicTable(instrument);
            for (int32_t l = 0; l < waveLength; ++l) {
                ASSERT_EQ(table[l], expected[l]) << "entry " << l;
            }
        }
        DiscardTestSong(state);
    }
}

struct PlayedCase {
    const char* name;
    std::vector<std::vector<uint8_t>> patterns; // the Instrument of each slot, Pattern by Pattern
    uint32_t built;                             // bit i: Instrument i gets a table of its own
};

// The defaults: A to E audible, F to P silent. Only an audible Instrument that some slot of
// some Pattern plays gets a table in the arena, all of them in one block; the others read the
// shared table of zeros.
TEST(WaveTables, OnlyPlayedAudibleInstrumentsGetTables) {
    const PlayedCase cases[] = {
        {"EveryInstrument", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, 0x1F},
        {"OneInstrument", {std::vector<uint8_t>(16, 2)}, 0x04},
        {"SilentOnesAddNothing", {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3}}, 0x08},
        {"LaterPatternsCount",
         {std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0),
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1}},
         0x13},
        {"NoPatterns", {}, 0},
    };
    for (const PlayedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        for (const std::vector<uint8_t>& instruments : c.patterns) {
            Pattern* pattern = AddPattern(state, {});
            for (int32_t j = 0; j < 16; ++j) {
                pattern->slotInstrument[j] = instruments[j];
            }
        }
        uint32_t songBytes = state->arena.totalBytes;
        uint32_t songHeaders = state->arena.headerBytes;
        BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
        int32_t tables = 0;
        for (int32_t i = 0; i < instrumentCount; ++i) {
            SCOPED_TRACE("Instrument " + std::to_string(i));
            const int16_t* table = state->tablesBuilt.waveTable[i];
            bool built = (c.built >> i & 1) != 0;
            tables += built ? 1 : 0;
            EXPECT_EQ(table != state->tablesBuilt.waveTable[15], built);
            if (built) {
                std::vector<int32_t> expected = DirectHarmonicTable(state->song.instruments[i]);
                for (int32_t l = 0; l < waveLength; ++l) {
                    ASSERT_EQ(table[l], expected[l]) << "entry " << l;
                }
            }
        }
        // All of them in one block, none when every Instrument reads the zeros.
        uint32_t blocks = tables != 0 ? 1 : 0;
        EXPECT_EQ(state->arena.totalBytes - songBytes,
                  tables * waveLength * sizeof(int16_t) + blocks * sizeof(BlockHeader));
        EXPECT_EQ(state->arena.headerBytes - songHeaders, blocks * sizeof(BlockHeader));
        DiscardTestSong(state);
    }
}

// Each table's magnitude is the largest magnitude among its entries, which bounds what a slot
// playing it adds to a sum: harmonic, noise, silent and unplayed tables alike.
TEST(WaveTables, MagnitudesAreTheLargestEntries) {
    TestSong* state = NewTestSong();
    Pattern* pattern = AddPatternOfEveryInstrument(state);
    pattern->slotInstrument[15] = 0; // P is audible but never played
    const Instrument instruments[] = {
        pureSine,
        {0, {0, 15, 0, 0, 0, 0, 0, 0}, 15},
        {0, {15, 15, 15, 15, 15, 15, 15, 15}, 7},
        {0, {0, 0, 0, 0, 0, 0, 0, 9}, 1},
        {0, {3, 0, 11, 0, 2, 0, 13, 0}, 12},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}, 9},
        {0, {15, 4, 0, 8, 0, 0, 0, 0}, 0},
        steadyNoise,
        {1, {8, 9, 1, 0xA, 1, 2, 3, 4}, 11},
        {1, {0, 0, 0, 0, 0, 0, 0, 0}, 15},
        {1, {0, 0, 0, 1, 0xB, 4, 0, 0}, 0},
        {0, {1, 2, 3, 4, 5, 6, 7, 8}, 3},
        {0, {9, 1, 0, 0, 0, 0, 0, 0}, 13},
        {0, {2, 4, 6, 8, 10, 12, 14, 15}, 15},
        {0, {0, 0, 0, 0, 0, 15, 15, 0}, 11},
        {0, {15, 14, 13, 12, 11, 10, 9, 8}, 14},
    };
    for (size_t i = 0; i < std::size(instruments); ++i) {
        state->song.instruments[i] = instruments[i];
    }
    BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
    for (int32_t i = 0; i < instrumentCount; ++i) {
        const int16_t* table = state->tablesBuilt.waveTable[i];
        int32_t largest = 0;
        for (int32_t l = 0; l < waveLength; ++l) {
            largest = std::max(largest, std::abs(static_cast<int32_t>(table[l])));
        }
        EXPECT_EQ(state->tablesBuilt.waveMagnitude[i], largest) << "Instrument " << i;
    }
    EXPECT_EQ(state->tablesBuilt.waveMagnitude[15], 0);
    DiscardTestSong(state);
}

} // namespace
