// Closing Patterns into the Song, finding them by id, and the M, P and R commands read
// from score text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arrangement/arrangement.h"
#include "context_fixture.h"
#include "compiler/compiler.h"

using namespace trv;

namespace {

// Drives the arrangement code on a ready CompileContext and checks the closed Patterns that come
// out. Tests push events to a voice, then ClosePattern or one of the M, P and R readers merges
// them into Rows, and the checks look at the Pattern list, the arena blocks and the state left for
// the next Pattern. Closed Patterns hang behind a head record inside the context, so walks start
// at patterns.next and an empty list is null there. The open Pattern is held apart and joins the
// list when it closes.
int32_t PatternCount(const CompileContext* context) {
    int32_t count = 0;
    for (const Pattern* pattern = context->patterns.next; pattern != nullptr; pattern = pattern->next) {
        count++;
    }
    return count;
}

// Counts from 0 and does not look for the end of the list, so index must be below PatternCount.
const Pattern* PatternAt(const CompileContext* context, int32_t index) {
    const Pattern* pattern = context->patterns.next;
    for (int32_t step = 0; step < index; step++) {
        pattern = pattern->next;
    }
    return pattern;
}

// Follows nextBlock through the arena. The difference between two counts shows whether a Row
// buffer was kept or released, which the Pattern list alone cannot tell.
int32_t BlockCount(const BlockArena* arena) {
    int32_t count = 0;
    for (const BlockHeader* block = arena->first; block != nullptr; block = block->nextBlock) {
        count++;
    }
    return count;
}

// Runs one command as if its letter had just been read, so text is what follows the M, P or R.
// SetScoreText swaps only the text: pushed events, closed Patterns and options carry over from one
// call to the next.
void ReadFrom(CompileContext* context, const char* text, void (*command)(CompileContext*)) {
    SetScoreText(context, text);
    command(context);
}

TEST_F(ArrangementTest, ClosePatternCopiesSettingsAndOpensTheNext) {
    Pattern& open = context->openPattern;
    open.id = 0x12;
    open.stepsPerTick = 4;
    open.tempo = 50;
    // The two arrays run in opposite directions so that a value taken through the pan map differs
    // from one copied straight by index.
    for (int32_t index = 0; index < voiceCount; index++) {
        open.decayPeriod[index] = static_cast<uint8_t>(index);
        context->voiceInstrument[index] = static_cast<uint8_t>(15 - index);
    }
    context->currentVoice = 6;
    Push(3, 48, 0x02);
    ClosePattern(context);

    ASSERT_EQ(PatternCount(context), 1);
    const Pattern* closed = context->patterns.next;
    EXPECT_EQ(context->patternTail, closed);
    EXPECT_EQ(closed->next, nullptr);
    EXPECT_EQ(DumpSong(context), "pattern id=12 ref=00 tempo=50 steps=4\n  48 s1=41/2\n");
    EXPECT_EQ(closed->rows[1].duration, 0);
    // Preset 0: voices 0..5 sit in slots 0 2 4 1 3 5; decay periods are per slot as written.
    const uint8_t slotVoice[slotCount] = {0, 3, 1, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int32_t slot = 0; slot < slotCount; slot++) {
        // Instruments are chosen per voice and stored per slot. Slot 1 holds voice 3, for example,
        // so it must carry 15 - 3 = 12, while its decay period stays 1.
        EXPECT_EQ(closed->slotInstrument[slot], 15 - slotVoice[slot]) << "slot " << slot;
        EXPECT_EQ(closed->decayPeriod[slot], slot) << "slot " << slot;
    }
    // The Row array is trimmed to the Rows and the terminator.
    const BlockHeader* header = reinterpret_cast<const BlockHeader*>(closed->rows) - 1;
    // The header lies directly before the memory it describes and blockSize includes it, so one
    // Row of 48 ticks and the terminator make two Rows plus a header.
    EXPECT_EQ(header->blockSize, 2 * sizeof(Row) + sizeof(BlockHeader));

    // Closing moves the selection from voice 6 back to voice 1 and starts a fresh buffer with room
    // for 256 Rows.
    EXPECT_EQ(context->currentVoice, 1);
    EXPECT_EQ(context->rowCount, 0);
    EXPECT_EQ(context->rowCapacity, 256);
    EXPECT_EQ(open.rows, context->rowBuffer);
    // The closed Pattern keeps the old buffer as its Rows. Writing on into the same memory would
    // overwrite a Pattern already in the Song.
    EXPECT_NE(context->rowBuffer, closed->rows);
    // ClosePattern leaves the id and settings in the open Pattern, so they carry on; giving it
    // another id is the work of ReadNewPattern.
    EXPECT_EQ(open.id, 0x12);
    EXPECT_EQ(open.tempo, 50);
}

// With no events the first Row is already the terminator, duration 0, so the Pattern adds no
// frames but still takes its place in the list.
TEST_F(ArrangementTest, EmptyPatternHoldsOnlyTheTerminator) {
    ClosePattern(context);
    ClosePattern(context);
    ASSERT_EQ(PatternCount(context), 2);
    EXPECT_EQ(PatternAt(context, 0)->rows[0].duration, 0);
    EXPECT_EQ(PatternAt(context, 1)->next, nullptr);
    EXPECT_EQ(context->patternTail, PatternAt(context, 1));
    EXPECT_EQ(SongFrames(context->patterns.next), 0u);
}

TEST_F(ArrangementTest, BorrowedRowsSurviveAndTheBufferIsReleased) {
    // Closing its own Rows keeps the trimmed buffer and adds the record and a new buffer.
    Push(0, 24, 0x01);
    // Counted after the Push, so any block the event itself needed is not mistaken for one that
    // ClosePattern took.
    int32_t blocks = BlockCount(context->arena);
    ClosePattern(context);
    EXPECT_EQ(BlockCount(context->arena), blocks + 2);
    Row* earlier = context->patterns.next->rows;
    // Pointing rows at an earlier Pattern is all that marks the open one as borrowing. The
    // context's rowBuffer is untouched, and the next notes are still merged there.
    context->openPattern.rows = earlier;
    Push(0, 48, 0x05);
    blocks = BlockCount(context->arena);
    ClosePattern(context);
    // Borrowing: the buffer goes, the record and a new buffer come.
    EXPECT_EQ(BlockCount(context->arena), blocks + 1);
    const Pattern* repeated = PatternAt(context, 1);
    EXPECT_EQ(repeated->rows, earlier);
    EXPECT_EQ(DumpSong(context),
              "pattern id=00 ref=00 tempo=96 steps=2\n"
              "  24 s0=39/2\n"
              "pattern id=00 ref=00 tempo=96 steps=2\n"
              "  24 s0=39/2\n");
    // The notes merged into the released buffer still moved the voice's last pitch.
    EXPECT_EQ(context->lastPitch[0], 46);
}

// The ids closed are 00, 05, 07 and 05, so a search for 05 must give index 1 and not the later
// index 3. Id 09 is set on the open Pattern without closing it.
TEST_F(ArrangementTest, FindPatternReturnsTheFirstClosedMatch) {
    const uint8_t ids[] = {0x00, 0x05, 0x07, 0x05};
    for (uint8_t id : ids) {
        context->openPattern.id = id;
        ClosePattern(context);
    }
    context->openPattern.id = 0x09;
    struct Case {
        const char* name;
        uint8_t id;
        int32_t index; // -1 for none
    };
    const Case cases[] = {
        {"first of two Patterns with id 05", 0x05, 1},
        {"the only Pattern with id 07", 0x07, 2},
        {"the open Pattern is not searched", 0x09, -1},
        {"an id no Pattern has", 0x33, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Pattern* expected = test.index < 0 ? nullptr : PatternAt(context, test.index);
        EXPECT_EQ(FindPattern(context, test.id), expected);
    }
}

TEST_F(ArrangementTest, BarLineSkipsTheMarkWrittenAgainstIt) {
    struct Case {
        const char* name;
        const char* text; // after the M
        const char* rest;
    };
    // The literals are split after \xE9 because c is a hex digit and would otherwise be taken into
    // the escape.
    const Case cases[] = {
        {"bar number", "12 3", " 3\r\n"},
        {"mark up to a tab", "|x\tQ", "\tQ\r\n"},
        {"mark up to a byte above 0x7F", "ab\xE9" "c", "\xE9" "c\r\n"},
        {"space right after M", " 5", " 5\r\n"},
        {"M at the end of the text", "", "\r\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ReadFrom(context, test.text, ReadBarLine);
        // Reads from the reader's position to the NUL, so the CR LF that SetScoreText appends is
        // part of each expected rest.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(context->readPosition)), test.rest);
    }
}

TEST_F(ArrangementTest, BarLineMergesAndResetsRunningAccidentals) {
    struct Case {
        const char* name;
        uint8_t options;
        bool reset;
        uint8_t optionsAfter;
    };
    const Case cases[] = {
        {"plain bar resets to the key", 0x00, true, 0x00},
        {"O2 keeps them and clears its bit", 0x02, false, 0x00},
        {"O3 keeps them and leaves per-voice memory on", 0x03, false, 0x01},
        {"O1 resets every voice's memory", 0x01, true, 0x01},
    };
    const int8_t key[accidentalLetters] = {1, 0, 0, 1, 0, 0, 0};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Gives each case its own context. Otherwise rowCount would go on growing and the options
        // of one case would leak into the next.
        TearDown();
        SetUp();
        std::memcpy(context->keyAccidentals, key, sizeof(key));
        // The fill value -2 does not occur in key, so entries that were reset cannot be confused
        // with entries that were kept.
        std::memset(context->runningAccidentals, -2, sizeof(context->runningAccidentals));
        context->options = test.options;
        Push(4, 12, 0x01);
        ReadFrom(context, "", ReadBarLine);
        EXPECT_EQ(context->rowCount, 1);
        EXPECT_EQ(context->options, test.optionsAfter);
        for (int32_t voice = 0; voice < voiceCount; voice++) {
            for (int32_t letter = 0; letter < accidentalLetters; letter++) {
                int8_t expected = test.reset ? key[letter] : -2;
                ASSERT_EQ(context->runningAccidentals[voice][letter], expected)
                    << "voice " << voice << " letter " << letter;
            }
        }
    }
}

// O2 holds for a single bar line: the first M keeps the sharp and clears the bit, the second
// resets. Letter 6 goes from 0 to -1, which shows that a reset copies the key and does not just
// clear.
TEST_F(ArrangementTest, SecondBarLineAfterO2ResetsAgain) {
    context->keyAccidentals[6] = -1;
    context->options = 0x02;
    context->runningAccidentals[0][1] = 1;
    ReadFrom(context, "", ReadBarLine);
    EXPECT_EQ(context->runningAccidentals[0][1], 1);
    ReadFrom(context, "", ReadBarLine);
    EXPECT_EQ(context->runningAccidentals[0][1], 0);
    EXPECT_EQ(context->runningAccidentals[0][6], -1);
}

// Running accidentals are reset at bar lines, not at Pattern changes. The R01 here also shows that
// R closes the open Pattern before it looks up the id, since 01 is still open when the command is
// read.
TEST_F(ArrangementTest, PatternChangeKeepsRunningAccidentals) {
    context->runningAccidentals[0][2] = 1;
    ReadFrom(context, "01", ReadNewPattern);
    ReadFrom(context, "01", ReadRepeatedPattern);
    EXPECT_EQ(context->runningAccidentals[0][2], 1);
}

TEST_F(ArrangementTest, NewPatternTakesAnOptionalId) {
    struct Case {
        const char* name;
        const char* text; // after the P
        uint8_t id;
        const char* rest;
    };
    const Case cases[] = {
        {"P at the end of the text", "", 0x00, "\r\n"},
        {"a space ends the P: 01 are notes", " 01", 0x00, " 01"},
        {"P0A", "0A3", 0x0A, "3"},
        {"P00 is P without an id", "00", 0x00, ""},
        {"lower-case hex digits", "fe", 0xFE, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        // A marker value: the Pattern being closed must keep 0x44, while the one opened after it
        // must start at 0. This fails if the fields are cleared before the close.
        context->openPattern.refId = 0x44;
        Push(0, 24, 0x01);
        ReadFrom(context, test.text, ReadNewPattern);
        ASSERT_EQ(PatternCount(context), 1);
        EXPECT_EQ(context->patterns.next->refId, 0x44);
        EXPECT_EQ(context->patterns.next->rows[0].duration, 24);
        EXPECT_EQ(context->openPattern.id, test.id);
        EXPECT_EQ(context->openPattern.refId, 0);
        std::string rest(reinterpret_cast<const char*>(context->readPosition));
        // Compares only as many characters as the case gives, so 3 matches the 3 followed by the
        // appended CR LF.
        EXPECT_EQ(rest.substr(0, std::strlen(test.rest)), test.rest);
    }
}

// By the first throw, id 01 belongs to a closed Pattern and id 0 to several. In the last case the
// reader passes over the appended CR LF and meets the end of the text where the second digit is
// needed.
TEST_F(ArrangementTest, NewPatternRejectsAnIdInUseOrBadDigits) {
    ReadFrom(context, "01", ReadNewPattern);
    ReadFrom(context, "", ReadNewPattern);
    ReadFrom(context, "", ReadNewPattern); // several Patterns of id 0 are fine
    ReadFrom(context, "00", ReadNewPattern);
    EXPECT_THROW(ReadFrom(context, "01", ReadNewPattern), LoadError);
    EXPECT_THROW(ReadFrom(context, "0G", ReadNewPattern), LoadError);
    EXPECT_THROW(ReadFrom(context, "7", ReadNewPattern), LoadError);
}

// Each R closes the open Pattern, then opens one that borrows the Rows of the named Pattern. The
// id stays 05 from the last P and only refId changes, so four closed Patterns end up with id 05.
// R05 still finds the one with its own Rows because the search returns the first match.
TEST_F(ArrangementTest, RepeatedPatternBorrowsRowsAndKeepsItsId) {
    ReadFrom(context, "01", ReadNewPattern);
    Push(0, 24, 0x01);
    ReadFrom(context, "05", ReadNewPattern);
    Push(0, 48, 0x02);
    ReadFrom(context, "01", ReadRepeatedPattern);
    Push(0, 12, 0x03); // merged, then dropped for the borrowed Rows
    ReadFrom(context, "01", ReadRepeatedPattern);
    ReadFrom(context, "05", ReadRepeatedPattern);
    EXPECT_EQ(context->openPattern.id, 0x05);
    EXPECT_EQ(context->openPattern.refId, 0x05);
    ClosePattern(context);
    EXPECT_EQ(DumpSong(context),
              "pattern id=00 ref=00 tempo=96 steps=2\n"
              "pattern id=01 ref=00 tempo=96 steps=2\n"
              "  24 s0=39/2\n"
              "pattern id=05 ref=00 tempo=96 steps=2\n"
              "  48 s0=41/2\n"
              "pattern id=05 ref=01 tempo=96 steps=2\n"
              "  24 s0=39/2\n"
              "pattern id=05 ref=01 tempo=96 steps=2\n"
              "  24 s0=39/2\n"
              "pattern id=05 ref=05 tempo=96 steps=2\n"
              "  48 s0=41/2\n");
    EXPECT_EQ(PatternAt(context, 3)->rows, PatternAt(context, 1)->rows);
    EXPECT_EQ(PatternAt(context, 4)->rows, PatternAt(context, 1)->rows);
    EXPECT_EQ(PatternAt(context, 5)->rows, PatternAt(context, 2)->rows);
    EXPECT_EQ(FindPattern(context, 0x05), PatternAt(context, 2));
    // Code 0x03 on voice 0 gives pitch 42. Its Rows were dropped, yet the merge had already moved
    // the voice's last pitch.
    EXPECT_EQ(context->lastPitch[0], 42);
}

// P01 has closed a Pattern of id 0 before each R, so the first case shows that id 0 cannot be
// repeated even when such a Pattern exists.
TEST_F(ArrangementTest, RepeatedPatternRejectsUnknownIds) {
    struct Case {
        const char* name;
        const char* text; // after the R
    };
    const Case cases[] = {
        {"id 0", "00"},
        {"id that no closed Pattern has", "05"},
        {"a later Pattern's id", "06"},
        {"one hex digit only", "1"},
        {"not a hex digit", "XY"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TearDown();
        SetUp();
        ReadFrom(context, "01", ReadNewPattern);
        EXPECT_THROW(ReadFrom(context, test.text, ReadRepeatedPattern), LoadError);
    }
}

} // namespace
