// Tests of the Instrument wave tables: telling entries of sine and noise tables, silent
// Instruments, and every harmonic table against a direct evaluation of its sum of sines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "synth_fixture.h"

using namespace trv;

namespace {

constexpr int32_t waveLength = 16384;
constexpr int32_t runLength = 64;

// Builds the wave tables with Instrument 0 set to instrument (the others keep their defaults).
TestSong* BuildWithInstrument(const Instrument& instrument) {
    TestSong* state = NewTestSong();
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

TEST(WaveTables, OnlyTheAudibleTablesStayInTheArena) {
    TestSong* state = NewTestSong();
    // The defaults: A to E audible, F to P silent, which read a shared table of zeros.
    BuildWaveTables(&state->arena, &state->song, &state->tablesBuilt);
    const BlockArena& arena = state->arena;
    uint32_t tableBlock = waveLength * sizeof(int16_t) + sizeof(BlockHeader);
    EXPECT_EQ(arena.totalBytes, 5 * tableBlock);
    EXPECT_EQ(arena.headerBytes, 5 * sizeof(BlockHeader));
    DiscardTestSong(state);
}

} // namespace
