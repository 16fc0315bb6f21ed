// Tests of the table-building pass: the mixing divisor from the used slots, the pitch
// increments, the level amplitudes and what the pass leaves in the arena.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "synth_fixture.h"

using namespace trv;

namespace {

// Builds every table of a Song of one Row that starts a note on each slot of notes.
TestSong* BuildTablesForOneRow(const std::vector<SlotNote>& notes) {
    TestSong* state = NewTestSong();
    AddPattern(state, {{48, notes}});
    BuildTables(state);
    return state;
}

std::vector<SlotNote> Attacks(std::initializer_list<uint8_t> slots) {
    std::vector<SlotNote> notes;
    for (uint8_t slot : slots) {
        notes.push_back({slot, 37, 2});
    }
    return notes;
}

struct DivisorCase {
    const char* name;
    std::vector<std::vector<std::vector<SlotNote>>> patterns; // Patterns of Rows of notes
    int32_t mixDivisor;
};

TEST(SynthTables, MixDivisorFollowsTheBusierSide) {
    const std::vector<SlotNote> heldWithoutAttack = {{0, 37, 0}, {2, 37, 0}, {4, 37, 0},
                                                     {6, 37, 0}, {8, 37, 0}};
    const DivisorCase cases[] = {
        {"NoRows", {{}}, 3},
        {"PitchesWithoutAttacks", {{heldWithoutAttack}}, 3},
        {"ThreeOnEachSide", {{Attacks({0, 1, 2, 3, 4, 5})}}, 3},
        {"OneSlotAttackedInEveryRow", {{Attacks({6}), Attacks({6}), Attacks({6})}}, 3},
        {"FourOnOneFiveOnTheOther", {{Attacks({0, 2, 4, 6, 1, 3, 5, 7, 9})}}, 4},
        {"SixOnTheRight", {{Attacks({1, 3, 5, 7, 9, 11})}}, 5},
        {"SevenOnTheLeft", {{Attacks({0, 2, 4, 6, 8, 10, 12})}}, 5},
        {"EightOnOneOneOnTheOther", {{Attacks({0, 2, 4, 6, 8, 10, 12, 14, 1})}}, 6},
        {"SlotsAddUpOverRowsAndPatterns",
         {{Attacks({0}), Attacks({2})}, {Attacks({4})}, {Attacks({6, 0})}}, 4},
    };
    for (const DivisorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong* state = NewTestSong();
        for (const auto& pattern : c.patterns) {
            std::vector<RowLayout> rows;
            for (const auto& notes : pattern) {
                rows.push_back({24, notes});
            }
            AddPattern(state, rows);
        }
        BuildTables(state);
        EXPECT_EQ(state->tables->mixDivisor, c.mixDivisor);
        DiscardTestSong(state);
    }
}

struct IncrementCase {
    int32_t pitch;
    uint32_t increment;
};

TEST(SynthTables, PitchIncrements) {
    const IncrementCase cases[] = {
        {0, 0},           // no pitch: the phase stands still
        {1, 3185015},     // C1
        {10, 5356535},    // A1, 55 Hz
        {13, 6370030},    // C2
        {37, 25480119},   // C4
        {46, 42852281},   // A4, 440 Hz
        {49, 50960238},   // C5
        {72, 192400238},  // B6
        {73, 786432},     // the slowest percussion rate
        {74, 1179648},    {75, 1769472},    {76, 2654208},    {77, 3981312},
        {78, 5971968},    {79, 8957952},    {80, 13436928},   {81, 20155392},
        {82, 30233088},   {83, 45349632},   {84, 68024448},   {85, 102036672},
        {86, 153055008},  {87, 229582512},
        {88, 344373768},  // the fastest percussion rate
    };
    TestSong* state = BuildTablesForOneRow(Attacks({0}));
    for (const IncrementCase& c : cases) {
        EXPECT_EQ(state->tables->pitchIncrement[c.pitch], c.increment) << "pitch " << c.pitch;
    }
    // Equal temperament: an octave doubles the increment to within rounding.
    for (int32_t p = 1; p + 12 <= 72; ++p) {
        int64_t twice = 2 * static_cast<int64_t>(state->tables->pitchIncrement[p]);
        EXPECT_LE(std::abs(state->tables->pitchIncrement[p + 12] - twice), 1) << "pitch " << p;
    }
    DiscardTestSong(state);
}

struct AmplitudeCase {
    int32_t level;
    int32_t amplitude;
};

TEST(SynthTables, LevelAmplitudes) {
    const AmplitudeCase cases[] = {
        {0, 65535}, {1, 65535}, {2, 62774}, {3, 62774}, {4, 60129}, {5, 60129}, {6, 57596},
        {62, 17257},   // the score's softest level
        {252, 289}, {253, 289},
        {254, 276}, {255, 276}, // where every decay ends
    };
    TestSong* state = BuildTablesForOneRow(Attacks({0}));
    for (const AmplitudeCase& c : cases) {
        EXPECT_EQ(state->tables->levelAmplitude[c.level], c.amplitude) << "level " << c.level;
    }
    for (int32_t level = 0; level < levelCount; ++level) {
        EXPECT_EQ(state->tables->levelAmplitude[level], ReferenceLevelAmplitude(level))
            << "level " << level;
    }
    DiscardTestSong(state);
}

TEST(SynthTables, OnlyTheTablesAndTheirRecordStay) {
    TestSong* state = NewTestSong();
    Pattern* pattern = AddPattern(state, {{48, Attacks({0})}});
    for (int32_t j = 0; j < slotCount; ++j) {
        pattern->slotInstrument[j] = static_cast<uint8_t>(j);
    }
    uint32_t songBytes = state->arena.totalBytes;
    uint32_t songHeaders = state->arena.headerBytes;
    for (Instrument& instrument : state->song.instruments) {
        instrument = {0, {1, 2, 3, 4, 5, 6, 7, 8}, 15};
    }
    BuildTables(state);
    // What stays: one block of a table per Instrument, and the record of the tables.
    uint32_t tablesBlock = instrumentCount * 16384 * sizeof(int16_t) + sizeof(BlockHeader);
    uint32_t tablesRecord = sizeof(SynthTables) + sizeof(BlockHeader);
    EXPECT_EQ(state->arena.totalBytes, songBytes + tablesBlock + tablesRecord);
    EXPECT_EQ(state->arena.headerBytes, songHeaders + 2 * sizeof(BlockHeader));
    DiscardTestSong(state);
}

} // namespace
