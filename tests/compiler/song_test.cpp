// Directives and notes seen in the compiled Song: the pitches, attacks and slots of the Rows
// and the settings each Pattern carries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "score_helpers.h"

using namespace trv;

namespace {

// Pitch indices of the scale degrees of a voice without shift: degree 1 is D above middle C.
constexpr int32_t pitchB3 = 36;
// Indices rise by one per semitone, so E to F is one step and C to D is two. This is also the
// pitch of degree 0.
constexpr int32_t pitchC4 = 37;
constexpr int32_t pitchD4 = 39;
constexpr int32_t pitchE4 = 41;
constexpr int32_t pitchF4 = 42;
constexpr int32_t pitchFSharp4 = 43;
constexpr int32_t pitchG4 = 44;
constexpr int32_t slotOfVoice1 = 2; // preset 0

// Bytes of PCM of ticks at the given steps per tick and samples per step.
constexpr uint64_t Bytes(uint64_t ticks, uint64_t stepsPerTick, uint64_t samplesPerStep) {
    // The samples per step are passed as plain numbers, so expected lengths do not depend on the
    // tempo code being tested. Bytes(48, 2, 322) is 123648.
    return ticks * stepsPerTick * samplesPerStep * 4;
}

// Keeps one state for all compiles of a test. The checks read the Song straight from the context,
// so they describe the latest text compiled.
class SongTest : public ::testing::Test {
protected:
    void SetUp() override { score = MakeScoreState(); }
    void TearDown() override { FreeScoreState(&score); }
    uint64_t Compile(const std::string& text) {
        // Frees the previous Song first, which means that Pattern and Row pointers taken before
        // this call must not be used after it.
        ReleaseAll(score.context->arena);
        return CompileInMemory(score.context, text);
    }
    // The Pattern at index (0 the first) of the compiled Song.
    const Pattern* PatternAt(int32_t index) const {
        // Gives null when the Song has fewer Patterns, unlike a plain walk by count.
        const Pattern* pattern = score.context->patterns.next;
        for (int32_t i = 0; i < index && pattern != nullptr; ++i) {
            pattern = pattern->next;
        }
        return pattern;
    }
    // The pitches that slot has in the Rows of the first Pattern, up to the terminator.
    std::vector<int32_t> PitchesOfSlot(int32_t slot) const {
        std::vector<int32_t> pitches;
        // Needs a successful compile, since the first Pattern is used without a null check. A slot
        // that has not sounded yet shows pitch 0.
        for (const Row* row = PatternAt(0)->rows; row->duration != 0; ++row) {
            pitches.push_back(row->pitch[slot]);
        }
        return pitches;
    }
    ScoreState score;
};

struct PitchCase {
    const char* name;
    const char* text;
    int32_t slot;
    std::vector<int32_t> pitches; // per Row of the first Pattern
};

// Transposition moves by semitones and is settled per bar: in Q1>22M the first 2 belongs to the
// sign, so D and E become 39 + 2 and 41 + 2. A voice shift moves by degrees instead, so U+2 turns
// degree 1 into degree 3, F.
TEST_F(SongTest, DirectivesChangeThePitchesOfTheRows) {
    const PitchCase cases[] = {
        {"plain degrees", "Q12", slotOfVoice1, {pitchD4, pitchE4}},
        {"degree 0 is the reference", "Q0", slotOfVoice1, {pitchC4}},
        {"downward mode", "@Q1", slotOfVoice1, {pitchB3}},
        {"percussion mode", "_Q5", slotOfVoice1, {78}},
        {"transposition mid-bar applies to the whole bar", "Q1>22M", slotOfVoice1,
         {pitchE4, pitchFSharp4}},
        {"transposition after a bar line", "Q1M >22", slotOfVoice1, {pitchD4, pitchFSharp4}},
        {"the last transposition of a bar holds", "Q1>5<2", slotOfVoice1, {pitchC4}},
        {"key from the next bar line on", "K1#Q3M 3", slotOfVoice1, {pitchF4, pitchFSharp4}},
        {"shift without sign is downward", "U2Q1", slotOfVoice1, {pitchB3}},
        {"shift upward", "U+2Q1", slotOfVoice1, {pitchF4}},
        {"shift applies to its whole bar", "Q1U+2", slotOfVoice1, {pitchF4}},
        {"shift belongs to its voice", "V3U+2V11", slotOfVoice1, {pitchD4}},
        {"preset pan map 9", "Z9Q1", 1, {pitchD4}},
        {"pan map in effect at the merge", "Q1Z9", 1, {pitchD4}},
        {"custom pan map", "ZZRQ1", 0, {pitchD4}},
        {"voice 3 sounds in slot 1", "QV31", 1, {pitchD4}},
        {"after a bar line notes go to voice 1", "QV31M 2", slotOfVoice1, {0, pitchE4}},
        {"V, a tab and A select voice 10", "QV\tA1", 10, {pitchD4}},
        {"percussion split keeps the hit short", "_S1\"", slotOfVoice1, {74, 0}},
        {"a repeat over a bar line", "Q(4M )1", slotOfVoice1, {pitchG4, pitchG4}},
        {"a comment hides its notes", "Q1/2\r\n3", slotOfVoice1, {pitchD4, pitchF4}},
    };
    for (const PitchCase& c : cases) {
        // Leaves the test on a failed compile, so PitchesOfSlot is not run without a Song.
        ASSERT_NE(Compile(c.text), 0u) << c.name;
        EXPECT_EQ(PitchesOfSlot(c.slot), c.pitches) << c.name;
    }
}

// The scale is inverted: L0 gives the strongest attack, 62, and LF gives 2, which is also what a
// note gets before any L.
TEST_F(SongTest, LevelIsTheAttackOfTheNotesAfterIt) {
    ASSERT_NE(Compile("Q1L03LF4"), 0u);
    const Row* rows = PatternAt(0)->rows;
    EXPECT_EQ(rows[0].attack[slotOfVoice1], 2);
    EXPECT_EQ(rows[1].attack[slotOfVoice1], 62);
    EXPECT_EQ(rows[2].attack[slotOfVoice1], 2);
}

struct LengthCase {
    const char* name;
    const char* text;
    uint64_t length; // 0: compile error
};

// The tempo is the byte halved with its low bit dropped: C1 gives 96 and 80 gives 64. That is why
// both 00 and 01 fail, as they come out as tempo 0.
TEST_F(SongTest, TempoAndStepsPerTickSetTheLength) {
    const LengthCase cases[] = {
        {"defaults", "Q1", Bytes(48, 2, 322)},
        {"=FF is tempo 127", "=FFQ1", Bytes(48, 2, 426)},
        {"=02 is tempo 1", "=02Q1", Bytes(48, 2, 3)},
        {"=C1 is tempo 96", "=C1Q1", Bytes(48, 2, 322)},
        {"tempo in the last bar holds for the Pattern", "Q1M 1=80", Bytes(96, 2, 215)},
        {"NH halves the steps", "NHQ1", Bytes(48, 1, 322)},
        {"NH half note lasts as NQ quarter", "NHH1", Bytes(48, 2, 322)},
        {"NT", "NTQ1", Bytes(48, 16, 322)},
        {"=00 fails", "=00Q1", 0},
        {"=01 fails", "=01Q1", 0},
        {"settings carry into the next Pattern", "=80Q1P Q1", Bytes(96, 2, 215)},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(Compile(c.text), c.length) << c.name;
    }
}

struct DecayCase {
    const char* name;
    const char* text;
    std::array<uint8_t, 16> periods;
};

// The letter is the entry itself: JB sets entry 1, although voice 1 sits in slot 2. JA fills all
// sixteen entries as long as no other entry has been set; after JBT3 it changes only entry 0.
TEST_F(SongTest, DecayPeriodsByEntryNotThroughThePanMap) {
    const DecayCase cases[] = {
        {"JAT5", "JAT5Q1", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"JBT3 then JAT5", "JBT3JAT5Q1", {5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"JAT5 then JBT3", "JAT5JBT3Q1", {5, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"after the notes", "Q1JCT7", {0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const DecayCase& c : cases) {
        ASSERT_NE(Compile(c.text), 0u) << c.name;
        std::array<uint8_t, 16> periods;
        for (int32_t slot = 0; slot < 16; ++slot) {
            periods[slot] = PatternAt(0)->decayPeriod[slot];
        }
        EXPECT_EQ(periods, c.periods) << c.name;
    }
}

// YE, =A0 and NI come after the first note and still hold for it, because the Pattern takes its
// settings at the P. A0 halves to tempo 80. V3YB likewise follows the notes of the second Pattern
// and lands in slot 1, where voice 3 sits.
TEST_F(SongTest, PatternSettingsAreTakenWhenItCloses) {
    ASSERT_NE(Compile("Q1YE =A0 NI M 1 P Q1 V3YB"), 0u);
    const Pattern* first = PatternAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->slotInstrument[slotOfVoice1], 4);
    EXPECT_EQ(first->slotInstrument[0], 3) << "voice 0 keeps Instrument D";
    EXPECT_EQ(first->tempo, 80);
    EXPECT_EQ(first->stepsPerTick, 4);
    const Pattern* second = PatternAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->slotInstrument[slotOfVoice1], 4) << "Y persists";
    EXPECT_EQ(second->slotInstrument[1], 1) << "voice 3 in slot 1 chose B";
    EXPECT_EQ(second->tempo, 80);
}

// Definitions live in the context and Patterns store only Instrument numbers, so redefining B in
// the second Pattern also changes what the first one plays.
TEST_F(SongTest, TheLastInstrumentDefinitionHoldsForTheWholeSong) {
    ASSERT_NE(Compile("JBS100000001Q1P JBR200000002Q1"), 0u);
    const Instrument& b = score.context->instruments[1];
    EXPECT_EQ(b.kind, instrumentNoise);
    EXPECT_EQ(b.params[0], 2);
    EXPECT_EQ(b.volume, 2);
}

// No bar line breaks up the 400 events, so a single merge has to handle them all. Each pair lasts
// 2 + 1 ticks, and the 400 Rows exceed the 256 that a new buffer holds.
TEST_F(SongTest, ManyEventsInOneBarAreAllMerged) {
    std::string text = "X";
    for (int32_t i = 0; i < 200; ++i) {
        text += "1'";
    }
    // 200 notes of 2 ticks and 200 rests of 1 tick: 600 ticks.
    EXPECT_EQ(Compile(text), Bytes(600, 2, 322));
}

} // namespace
