// MergeRows: cutting voice events into Rows, attacks, pitch resolution and folding,
// accidental memory, slots and the growth of the row buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arrangement/arrangement.h"
#include "context_fixture.h"

using namespace trv;

namespace {

// Checks how MergeRows turns the pending voice events of a context into Rows. Tests push events
// into the voice lists, adjust levels, shifts, options or the pan map where needed, merge, and
// compare the pitches and attacks found in the context's row buffer. Rows and last pitches outlive
// a merge, and two tests merge twice to see that carry-over. Table tests therefore tear the
// fixture down and set it up again before each case, so that no case inherits pitches or Rows from
// the one before.
struct Event {
    int32_t voice;
    uint8_t duration;
    uint8_t code;
    // Becomes the attack of the Row in which the event brings a new pitch. Rows that merely hold
    // that pitch show attack 0.
    uint8_t level;
};

struct CutCase {
    const char* name;
    std::vector<Event> events;
    // One line per Row: its length, then pitch/attack per slot. A slot with both at 0 is left out,
    // so a rest appears only in the Row where it ends a sound.
    std::string rows; // DumpRows of the merged Rows
};

// In the last case the voices begin or end something at ticks 12, 48, 60 and 96, which gives Rows
// of 12, 36, 12 and 36. The opening rest of voice 2 leaves no trace because its slot was silent
// already, while running out of events at tick 48 gives s4=0/2.
const CutCase cutCases[] = {
    {"held note against two different notes",
     {{0, 48, 0x01, 2}, {1, 24, 0x02, 6}, {1, 24, 0x03, 6}},
     "  24 s0=39/2 s2=41/6\n"
     "  24 s0=39/0 s2=42/6\n"},
    {"two equal notes sound as one",
     {{0, 48, 0x01, 2}, {1, 24, 0x02, 6}, {1, 24, 0x02, 6}},
     "  24 s0=39/2 s2=41/6\n"
     "  24 s0=39/0 s2=41/0\n"},
    {"a rest between equal notes restarts the second",
     {{0, 48, 0x01, 2}, {1, 12, 0x02, 6}, {1, 12, 0x70, 10}, {1, 24, 0x02, 6}},
     "  12 s0=39/2 s2=41/6\n"
     "  12 s0=39/0 s2=0/10\n"
     "  24 s0=39/0 s2=41/6\n"},
    {"voice 3 sounds in slot 1 under preset 0",
     {{3, 48, 0x02, 2}},
     "  48 s1=41/2\n"},
    {"one event is cut wherever another voice begins or ends",
     {{0, 96, 0x01, 2}, {2, 12, 0x70, 2}, {2, 36, 0x05, 2}, {5, 60, 0x06, 2}},
     "  12 s0=39/2 s5=48/2\n"
     "  36 s0=39/0 s4=46/2 s5=48/0\n"
     "  12 s0=39/0 s4=0/2 s5=48/0\n"
     "  36 s0=39/0 s5=0/2\n"},
};

// An attack depends on a change of pitch, not on a new event: two equal notes in a row still cut a
// Row at their border, but the second gets attack 0. A rest between them changes the pitch to 0
// and back, so the note is struck again.
TEST_F(ArrangementTest, MergeCutsEventsIntoRowsWithAttacks) {
    for (const CutCase& test : cutCases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        for (const Event& event : test.events) {
            Push(event.voice, event.duration, event.code, event.level);
        }
        MergeRows(context);
        EXPECT_EQ(DumpRows(context->rowBuffer, context->rowCount), test.rows);
    }
}

// A voice with too few events is filled up with a rest as long as the longest voice. Here voice 1
// has 48 of 96 ticks and voice 2 has none, so voice 1 falls silent in the second Row of that merge
// and voice 2 in the first.
TEST_F(ArrangementTest, ShorterVoiceRestsAtItsCurrentLevel) {
    // The first merge leaves level 50 in the list entry that later holds the end marker.
    // Voice 2 sounds to the end of the first merge and has nothing in the second.
    Push(0, 48, 0x01);
    Push(1, 24, 0x02, 6);
    Push(1, 24, 0x03, 50);
    Push(2, 48, 0x05, 10);
    MergeRows(context);
    Push(0, 96, 0x04);
    Push(1, 48, 0x02, 6);
    // Set after the push, so the stored note keeps its own level 6 and only the filling rest takes
    // 14. An attack of 50 in the last Row would mean that the stale list entry was used.
    context->voiceLevel[1] = 14;
    context->voiceLevel[2] = 22;
    MergeRows(context);
    EXPECT_EQ(DumpRows(context->rowBuffer, context->rowCount),
              "  24 s0=39/2 s2=41/6 s4=46/10\n"
              "  24 s0=39/0 s2=42/50 s4=46/0\n"
              "  48 s0=44/2 s2=41/6 s4=0/22\n"
              "  48 s0=44/0 s2=0/14\n");
}

// The second merge opens with the pitch that the first one ended on, so that note continues with
// attack 0 although its level is 6. Only the change from 39 to 41 is struck.
TEST_F(ArrangementTest, LastPitchCarriesAcrossMerges) {
    Push(0, 48, 0x01);
    MergeRows(context);
    Push(0, 48, 0x01, 6);
    Push(0, 48, 0x02, 6);
    MergeRows(context);
    EXPECT_EQ(DumpRows(context->rowBuffer, context->rowCount),
              "  48 s0=39/2\n"
              "  48 s0=39/0\n"
              "  48 s0=41/6\n");
    EXPECT_EQ(context->lastPitch[0], 41);
}

// Voice 1 is addressed again after each merge, even when nothing was pending and no Row is added.
// Both ends of the voice range are tried as the starting point.
TEST_F(ArrangementTest, MergeEmptiesListsAndResetsCurrentVoice) {
    struct Case {
        const char* name;
        uint8_t voiceBefore;
        bool withEvents;
        int32_t rows;
    };
    const Case cases[] = {
        {"nothing pending, voice 0 addressed", 0, false, 0},
        {"nothing pending, voice 15 addressed", 15, false, 0},
        {"events pending, voice 7 addressed", 7, true, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        context->currentVoice = test.voiceBefore;
        if (test.withEvents) {
            // Both events last 10 ticks, so they share their only border and give a single Row.
            Push(7, 10, 0x01);
            Push(9, 10, 0x02);
        }
        MergeRows(context);
        EXPECT_EQ(context->currentVoice, 1);
        EXPECT_EQ(context->rowCount, test.rows);
        for (const VoiceList& list : context->voiceLists) {
            EXPECT_EQ(list.count, 0);
        }
    }
}

struct PitchCase {
    const char* name;
    // The low four bits hold the degree, bits 4 to 6 the accidental, percussion or rest, and bit 7
    // marks a downward degree. Thus 0xCF is degree 15 downward with a flat.
    uint8_t code;
    // Moves the note by scale degrees before it becomes a semitone: degree 1 shifted by 2 goes
    // from D to F, 39 to 42.
    int8_t shift;
    // Added in semitones once the degree is resolved, so it can push a pitch out of range a second
    // time.
    int8_t transpose;
    // Semitones counted from 1, with 0 kept for a rest. Notes stay within 1 to 72; the percussion
    // codes land above that, at 73 plus the degree.
    uint8_t pitch;
};

// Folding moves by whole octaves, first on the diatonic number (0 to 41, middle C is 21), then on
// the semitone (1 to 72). Code 0x00 with shift 5 gives 21 + 16 + 5 = 42, which folds to 35,
// semitone 61. With shift 4 it is 41, semitone 72, and transposing by 13 gives 85, which drops two
// octaves to 61.
const PitchCase pitchCases[] = {
    {"degree 1", 0x01, 0, 0, 39},
    {"degree 2 is the E above middle C", 0x02, 0, 0, 41},
    {"degree 0 resolves like degree 16", 0x00, 0, 0, 65},
    {"downward degree 0 is the reference, middle C", 0x80, 0, 0, 37},
    {"downward degree 3", 0x83, 0, 0, 32},
    {"natural", 0x11, 0, 0, 39},
    {"sharp", 0x21, 0, 0, 40},
    {"double sharp", 0x31, 0, 0, 41},
    {"flat", 0x41, 0, 0, 38},
    {"double flat", 0x51, 0, 0, 37},
    {"percussion 5", 0x65, 0, 0, 78},
    {"percussion ignores shift and transposition", 0x6F, 3, 5, 88},
    {"rest", 0x70, 4, 4, 0},
    {"shift by two degrees", 0x01, 2, 0, 42},
    {"transpose by three semitones", 0x01, 0, 3, 42},
    {"diatonic -1 folds to 6", 0x8F, -7, 0, 12},
    {"diatonic -7 folds to 0", 0x8F, -13, 0, 1},
    {"diatonic -8 folds to 6", 0x8F, -14, 0, 12},
    {"diatonic 42 folds to 35", 0x00, 5, 0, 61},
    {"diatonic 48 folds to 41", 0x00, 11, 0, 72},
    {"diatonic 49 folds to 35", 0x00, 12, 0, 61},
    {"semitone 0 folds to 12", 0x8F, -6, -1, 12},
    {"semitone -11 folds to 1", 0x8F, -6, -12, 1},
    {"semitone -12 folds to 12", 0x8F, -6, -13, 12},
    {"flat below the lowest C folds to 12", 0xCF, -6, 0, 12},
    {"semitone 72 stays", 0x00, 4, 0, 72},
    {"semitone 73 folds to 61", 0x00, 4, 1, 61},
    {"semitone 84 folds to 72", 0x00, 4, 12, 72},
    {"semitone 85 folds to 61", 0x00, 4, 13, 61},
};

TEST_F(ArrangementTest, MergeResolvesNoteCodesToPitches) {
    for (const PitchCase& test : pitchCases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        context->voiceShift[0] = test.shift;
        context->transpose = test.transpose;
        Push(0, 48, test.code);
        MergeRows(context);
        ASSERT_EQ(context->rowCount, 1);
        EXPECT_EQ(context->rowBuffer[0].pitch[0], test.pitch);
    }
}

// Within a Row the voices are resolved in order of voice number, not of slot: voice 1 still reads
// a plain D in the first Row although voice 3 sits in the lower slot. Bit 0 of the options chooses
// between one memory for all voices and one for each.
TEST_F(ArrangementTest, AccidentalMemorySharedOrPerVoice) {
    struct Case {
        const char* name;
        uint8_t options;
        uint8_t pitches[2][3]; // Row, then voices 1, 3, 5 (slots 2, 1, 5)
    };
    // Voice 3 writes D sharp in the first Row; voice 1 comes before it in that Row.
    const Case cases[] = {
        {"shared memory reaches later voices and later Rows", 0x00, {{39, 40, 40}, {40, 40, 52}}},
        {"per-voice memory stays in voice 3", 0x01, {{39, 40, 39}, {39, 40, 51}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        context->options = test.options;
        Push(1, 24, 0x01);
        Push(1, 24, 0x01);
        Push(3, 24, 0x21);
        Push(3, 24, 0x01);
        Push(5, 24, 0x01);
        Push(5, 24, 0x08); // D an octave up: the memory is per letter
        MergeRows(context);
        ASSERT_EQ(context->rowCount, 2);
        // The table columns follow the voices, so the slots are compared in the order 2, 1, 5.
        for (int32_t row = 0; row < 2; row++) {
            EXPECT_EQ(context->rowBuffer[row].pitch[2], test.pitches[row][0]) << "row " << row;
            EXPECT_EQ(context->rowBuffer[row].pitch[1], test.pitches[row][1]) << "row " << row;
            EXPECT_EQ(context->rowBuffer[row].pitch[5], test.pitches[row][2]) << "row " << row;
        }
    }
}

// A held note is resolved again in each Row it spans. The D sharp of voice 2 raises the shared
// memory after voice 0 was resolved, so voice 0 moves from 39 to 40 in the next Row, and the
// changed pitch is struck at its level.
TEST_F(ArrangementTest, HeldNoteFollowsAnotherVoicesAccidental) {
    Push(0, 48, 0x01);
    Push(2, 24, 0x21);
    Push(2, 24, 0x70);
    MergeRows(context);
    EXPECT_EQ(DumpRows(context->rowBuffer, context->rowCount),
              "  24 s0=39/2 s4=40/2\n"
              "  24 s0=40/2 s4=0/2\n");
}

TEST_F(ArrangementTest, PanMapInEffectPlacesVoices) {
    struct Case {
        const char* name;
        uint8_t preset;
        int32_t voice;
        int32_t slot;
    };
    const Case cases[] = {
        {"preset 0 sends voice 1 to slot 2", 0, 1, 2},
        {"preset 9 sends voice 4 to slot 2", 9, 4, 2},
        {"preset 9 sends voice 3 to slot 5", 9, 3, 5},
        {"preset 5 keeps voice 12 in slot 12", 5, 12, 12},
        {"custom map reversed sends voice 0 to slot 15", customPanMap, 0, 15},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        // The custom map is reversed in every case, so the preset cases also show that it has no
        // effect unless it is selected: preset 5 keeps voice 12 in slot 12, where the reversed map
        // would give 3.
        for (int32_t voice = 0; voice < voiceCount; voice++) {
            context->panMaps[customPanMap].slot[voice] = static_cast<uint8_t>(15 - voice);
        }
        context->panPreset = test.preset;
        Push(test.voice, 48, 0x02, 6);
        MergeRows(context);
        // All slots are checked, since a voice without events must leave its slot at pitch 0 and
        // attack 0.
        for (int32_t slot = 0; slot < slotCount; slot++) {
            bool sounding = slot == test.slot;
            EXPECT_EQ(context->rowBuffer[0].pitch[slot], sounding ? 41 : 0) << "slot " << slot;
            EXPECT_EQ(context->rowBuffer[0].attack[slot], sounding ? 6 : 0) << "slot " << slot;
        }
    }
}

// The buffer grows in steps of 256 as soon as the count comes within four of the capacity: 256 - 4
// = 252 and 512 - 4 = 508.
TEST_F(ArrangementTest, RowBufferGrowsFourRowsBeforeFull) {
    struct Case {
        const char* name;
        int32_t rows;
        int32_t capacity;
        bool borrowed;
    };
    const Case cases[] = {
        {"251 Rows fit in 256", 251, 256, false},
        {"the 252nd Row grows to 512", 252, 512, false},
        {"507 Rows fit in 512", 507, 512, false},
        {"the 508th Row grows to 768", 508, 768, false},
        {"borrowed Rows stay borrowed through growth", 600, 768, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        Row borrowedRows[1] = {};
        if (test.borrowed) {
            // The open pattern now points at Rows other than the row buffer. Growth must leave
            // such a pointer alone, but must redirect one that points at the buffer, as it may
            // move.
            context->openPattern.rows = borrowedRows;
        }
        for (int32_t index = 0; index < test.rows; index++) {
            // Each one-tick event makes its own Row, and alternating pitches reveal Rows lost or
            // displaced when the buffer grows.
            Push(0, 1, index % 2 == 0 ? 0x01 : 0x02);
        }
        MergeRows(context);
        ASSERT_EQ(context->rowCount, test.rows);
        EXPECT_EQ(context->rowCapacity, test.capacity);
        EXPECT_EQ(context->openPattern.rows, test.borrowed ? borrowedRows : context->rowBuffer);
        for (int32_t index = 0; index < test.rows; index++) {
            ASSERT_EQ(context->rowBuffer[index].pitch[0], index % 2 == 0 ? 39 : 41) << "row " << index;
        }
    }
}

} // namespace
