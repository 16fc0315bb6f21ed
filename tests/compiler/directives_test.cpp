// The directives' effects on the context, the open Pattern and the Instruments, and the
// input each of them rejects.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "score_helpers.h"

using namespace trv;

namespace {

// Compiles short score texts with ReadStatements and checks what each directive leaves in the
// context. The fixture makes one score per test, and a test's table loop reuses it for case after
// case, calling ReleaseAll between reads. The expected values count on every read beginning from
// the starting state, not from what the previous case set. Rejected inputs stand in the same
// tables as accepted ones or in lists of their own.
class DirectivesTest : public ::testing::Test {
protected:
    void SetUp() override { score = MakeScoreState(); }
    void TearDown() override { FreeScoreState(&score); }
    // Reads text; the value that get reads from the context afterwards, or -1000 on an error.
    int32_t ValueAfter(const std::string& text, const std::function<int32_t(const CompileContext&)>& get) {
        // Releasing before the read, not after it, lets the early return on an error go without
        // cleanup and leaves the context intact for get.
        ReleaseAll(score.context->arena);
        if (!ReadStatements(score.context, text)) {
            return error;
        }
        return get(*score.context);
    }
    // Lies outside every value the tables expect (-15 to 127), so a failed read cannot pass for a
    // real result.
    static constexpr int32_t error = -1000;
    ScoreState score;
};

struct ValueCase {
    const char* text;
    int32_t value; // error: compile error
};

// The sign gives the direction and one hex digit the amount. In >5<3 the second directive replaces
// the first, so the result is -3, where adding would give 2. The digit must touch the sign.
TEST_F(DirectivesTest, TranspositionIsSetNotAdded) {
    // The braces refuse a narrowing conversion, so this stops compiling if the field's type no
    // longer fits in int32_t.
    auto get = [](const CompileContext& c) { return int32_t{c.transpose}; };
    const ValueCase cases[] = {
        {"", 0}, {">5", 5}, {"<3", -3}, {">5<3", -3}, {">F", 15}, {"<f", -15}, {"<0", 0},
        {"<", error}, {"> 1", error}, {">G", error},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(ValueAfter(c.text, get), c.value) << c.text;
    }
}

// Halving rounds down: =C1 is 193 and gives 96, =FF is 255 and gives 127. =00 and =01 would both
// halve to 0 and are rejected. Two adjacent hex digits are required, and the last directive wins:
// =80=40 ends at 64 / 2 = 32.
TEST_F(DirectivesTest, TempoIsHalfTheHexByte) {
    auto get = [](const CompileContext& c) { return int32_t{c.openPattern.tempo}; };
    const ValueCase cases[] = {
        {"", 96}, {"=C0", 96}, {"=C1", 96}, {"=02", 1}, {"=03", 1}, {"=FF", 127}, {"=ff", 127},
        {"=80=40", 32},
        {"=00", error}, {"=01", error}, {"=1", error}, {"=G0", error}, {"= 80", error},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(ValueAfter(c.text, get), c.value) << c.text;
    }
}

// The count doubles from letter to letter, H 1 up to T 16, and starts at Q's 2. W and X are
// durations for notes but are rejected here.
TEST_F(DirectivesTest, StepsPerTickByNoteValueLetter) {
    auto get = [](const CompileContext& c) { return int32_t{c.openPattern.stepsPerTick}; };
    const ValueCase cases[] = {
        {"", 2}, {"NH", 1}, {"NQ", 2}, {"NI", 4}, {"NS", 8}, {"NT", 16}, {"nt", 16},
        {"NW", error}, {"NX", error}, {"N", error}, {"N Q", error},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(ValueAfter(c.text, get), c.value) << c.text;
    }
}

// O4 then O1 leaves 4 | 1 = 5. Zero needs its own handling, because OR with 0 would leave O3O0 at
// 3 instead of 0.
TEST_F(DirectivesTest, OptionsAreOredAndClearedByZero) {
    auto get = [](const CompileContext& c) { return int32_t{c.options}; };
    const ValueCase cases[] = {
        {"", 0}, {"O1", 1}, {"O1O2", 3}, {"O3O0", 0}, {"OF", 15}, {"O4O1", 5}, {"OG", error},
    };
    for (const ValueCase& c : cases) {
        EXPECT_EQ(ValueAfter(c.text, get), c.value) << c.text;
    }
}

struct VoiceValueCase {
    const char* text;
    // The voice whose field is read afterwards, not necessarily the one the text selects. V5L7 is
    // listed for voices 5 and 1 to show that voice 1 keeps its starting level.
    int32_t voice;
    int32_t value; // error: compile error
};

// Without a V the directives act on voice 1. Level digit n gives 62 - 4n, so L7 is 34 and LF is 2.
// A shift without a sign counts as negative: U3 is -3. Instrument letters run from A = 0 to P =
// 15.
TEST_F(DirectivesTest, LevelShiftAndInstrumentBelongToTheCurrentVoice) {
    struct Field {
        const char* name;
        // Each lambda has its own type; std::function lets the three share one table.
        std::function<int32_t(const CompileContext&, int32_t)> get;
        std::vector<VoiceValueCase> cases;
    };
    const Field fields[] = {
        {"level", [](const CompileContext& c, int32_t v) { return int32_t{c.voiceLevel[v]}; },
         {{"", 1, 2}, {"L0", 1, 62}, {"LF", 1, 2}, {"L1", 1, 58}, {"L8", 1, 30}, {"V5L7", 5, 34},
          {"V5L7", 1, 2}, {"LG", 1, error}, {"L", 1, error}}},
        {"shift", [](const CompileContext& c, int32_t v) { return int32_t{c.voiceShift[v]}; },
         {{"U3", 1, -3}, {"U+3", 1, 3}, {"U-3", 1, -3}, {"V4U+F", 4, 15}, {"V4U+F", 1, 0},
          {"U\t+2", 1, 2}, {"U0", 1, 0}, {"U+", 1, error}, {"U+-1", 1, error}, {"U", 1, error},
          {"U 1", 1, error}}},
        {"instrument", [](const CompileContext& c, int32_t v) { return int32_t{c.voiceInstrument[v]}; },
         {{"", 1, 3}, {"YE", 1, 4}, {"V2YP", 2, 15}, {"ya", 1, 0}, {"YQ", 1, error},
          {"Y1", 1, error}}},
    };
    for (const Field& field : fields) {
        for (const VoiceValueCase& c : field.cases) {
            // Binds the case's voice, since ValueAfter passes get only the context.
            auto get = [&](const CompileContext& context) { return field.get(context, c.voice); };
            EXPECT_EQ(ValueAfter(c.text, get), c.value) << field.name << " " << c.text << " voice " << c.voice;
        }
    }
}

TEST_F(DirectivesTest, InstrumentDefinitionsSetKindParamsAndVolume) {
    // Two definitions follow each other without a separator. Each is J, an Instrument letter, a
    // kind, eight hex digits for the params and a ninth for the volume, so C is Instrument 2 with
    // volume 9 and d is Instrument 3 with volume 15.
    ASSERT_TRUE(ReadStatements(score.context, "JCS123456789JdRfedcba98F"));
    const Instrument& c = score.context->instruments[2];
    EXPECT_EQ(c.kind, instrumentHarmonic);
    EXPECT_EQ((std::array<int32_t, 8>{c.params[0], c.params[1], c.params[2], c.params[3],
                                       c.params[4], c.params[5], c.params[6], c.params[7]}),
              (std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(c.volume, 9);
    const Instrument& d = score.context->instruments[3];
    EXPECT_EQ(d.kind, instrumentNoise);
    EXPECT_EQ(d.params[0], 15);
    EXPECT_EQ(d.params[7], 8);
    EXPECT_EQ(d.volume, 15);
    // The others keep their defaults.
    EXPECT_EQ(score.context->instruments[0].volume, 14);
    EXPECT_EQ(score.context->instruments[4].params[1], 15);
    EXPECT_EQ(score.context->instruments[15].volume, 0);
}

// Covers Instrument letters outside A to P, an unknown or absent kind, seven or eight digits where
// nine are needed, a digit that is not hex, a space inside the definition, and T without a valid
// period.
TEST_F(DirectivesTest, InstrumentDefinitionErrors) {
    const char* cases[] = {
        "JQS123456789", "J1S123456789", "JAX", "JA", "JAS1234567", "JAS12345678",
        "JAS1234567G9", "JA S123456789", "JAT", "JATG",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(ReadStatements(score.context, text)) << text;
        ReleaseAll(score.context->arena);
    }
}

struct DecayCase {
    const char* name;
    const char* text;
    std::array<uint8_t, 16> periods;
    // Becomes 1 once a T definition names a letter other than A; from then on JAT sets slot 0
    // alone.
    uint8_t flag;
};

// Order matters: JAT5JBT3 fills all sixteen slots with 5 and then puts 3 in slot 1, while JBT3JAT5
// sets just slots 1 and 0 and leaves the rest at 0.
TEST_F(DirectivesTest, DecayNamesAllSlotsUntilALetterOtherThanA) {
    const DecayCase cases[] = {
        {"none", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"JAT5 sets all", "JAT5", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0},
        {"JBT3 then JAT5 sets one each", "JBT3JAT5", {5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"JAT5 then JBT3", "JAT5JBT3", {5, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 1},
        {"JPTF sets slot 15", "JPTF", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}, 1},
        {"JAT5 JAT2 replaces all", "JAT5JAT2", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 0},
        {"a sound definition leaves the flag", "JBS000000000JAT4",
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0},
    };
    for (const DecayCase& c : cases) {
        ASSERT_TRUE(ReadStatements(score.context, c.text)) << c.name;
        std::array<uint8_t, 16> periods;
        for (int32_t slot = 0; slot < 16; ++slot) {
            periods[slot] = score.context->openPattern.decayPeriod[slot];
        }
        EXPECT_EQ(periods, c.periods) << c.name;
        EXPECT_EQ(score.context->decayFlag, c.flag) << c.name;
        ReleaseAll(score.context->arena);
    }
}

struct KeyCase {
    const char* text;
    std::array<int8_t, 7> accidentals; // C D E F G A B
    // Sharps count as positive and flats as negative.
    int32_t signature;                 // error: compile error
};

// Sharps are added in the order F C G D A E B and flats in the reverse order, so K3# raises F, C
// and G. A second K replaces the first. A tab or line break may stand between the parts, but a
// space may not.
TEST_F(DirectivesTest, KeySignatureAltersLettersInCircleOrder) {
    const KeyCase cases[] = {
        {"K0#", {0, 0, 0, 0, 0, 0, 0}, 0},
        {"K0&", {0, 0, 0, 0, 0, 0, 0}, 0},
        {"K1#", {0, 0, 0, 1, 0, 0, 0}, 1},
        {"K3#", {1, 0, 0, 1, 1, 0, 0}, 3},
        {"K7#", {1, 1, 1, 1, 1, 1, 1}, 7},
        {"K2&", {0, 0, -1, 0, 0, 0, -1}, -2},
        {"K4&", {0, -1, -1, 0, 0, -1, -1}, -4},
        {"K7&", {-1, -1, -1, -1, -1, -1, -1}, -7},
        {"K3#K1&", {0, 0, 0, 0, 0, 0, -1}, -1},
        {"K\t2\n#", {1, 0, 0, 1, 0, 0, 0}, 2},
        {"K8#", {}, error}, {"K3", {}, error}, {"K3%", {}, error}, {"K#", {}, error},
        {"KA#", {}, error}, {"K 3#", {}, error}, {"K3 #", {}, error},
    };
    for (const KeyCase& c : cases) {
        bool read = ReadStatements(score.context, c.text);
        if (c.signature == error) {
            EXPECT_FALSE(read) << c.text;
        } else {
            ASSERT_TRUE(read) << c.text;
            std::array<int8_t, 7> key;
            for (int32_t letter = 0; letter < 7; ++letter) {
                key[letter] = score.context->keyAccidentals[letter];
            }
            EXPECT_EQ(key, c.accidentals) << c.text;
            // The running accidentals wait for the next bar line.
            EXPECT_EQ(score.context->runningAccidentals[0][3], 0) << c.text;
        }
        ReleaseAll(score.context->arena);
    }
}

struct PanCase {
    const char* name;
    const char* text;
    int32_t preset; // error: compile error
    // Indexed by voice, giving the slot; not compared when the case expects an error.
    std::array<uint8_t, 16> custom;
};

constexpr std::array<uint8_t, 16> identity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Going up from voice 0, each L takes the next even slot and each R the next odd one; the
// remaining voices fill the free slots in ascending order. ZZRRR puts voices 0 to 2 on 1, 3, 5 and
// voices 3 to 5 on 0, 2, 4. There are eight slots of each parity, so a ninth L or R fails. ZZ
// selects preset 10, and a later Z9 changes the preset without touching the custom map.
TEST_F(DirectivesTest, PanMapsPresetsAndCustom) {
    const PanCase cases[] = {
        {"start", "", 0, identity},
        {"Z9", "Z9", 9, identity},
        {"Z0 after Z5", "Z5Z0", 0, identity},
        {"ZZ alone is the identity", "ZZ", 10, identity},
        {"ZZ then a space", "ZZ 1", 10, identity},
        {"ZZRRR", "ZZRRR", 10, {1, 3, 5, 0, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"ZZL", "ZZL", 10, identity},
        {"ZZRL", "ZZRL", 10, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"eight L", "ZZLLLLLLLL", 10, {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
        {"eight R", "ZZRRRRRRRR", 10, {1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14}},
        {"lower case and a line break", "zz\nrr", 10, {1, 3, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"Z9 after ZZ keeps the custom map", "ZZRZ9", 9, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"ZA", "ZA", error, identity},
        {"ZF", "ZF", error, identity},
        {"ZG", "ZG", error, identity},
        {"Z alone", "Z", error, identity},
        {"nine L", "ZZLLLLLLLLL", error, identity},
        {"nine R", "ZZRRRRRRRRR", error, identity},
    };
    for (const PanCase& c : cases) {
        bool read = ReadStatements(score.context, c.text);
        if (c.preset == error) {
            EXPECT_FALSE(read) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(score.context->panPreset, c.preset) << c.name;
            std::array<uint8_t, 16> map;
            for (int32_t v = 0; v < 16; ++v) {
                map[v] = score.context->panMaps[customPanMap].slot[v];
            }
            EXPECT_EQ(map, c.custom) << c.name;
        }
        ReleaseAll(score.context->arena);
    }
}

// The 5 is neither L nor R, so it ends the ZZ letters and must still be read as a note for voice
// 1.
TEST_F(DirectivesTest, ZZLeavesTheSymbolAfterTheLettersForTheLoop) {
    ASSERT_TRUE(ReadStatements(score.context, "ZZLR5"));
    // Stops the test if the note was swallowed, before events[0] is read.
    ASSERT_EQ(score.context->voiceLists[1].count, 1);
    EXPECT_EQ(score.context->voiceLists[1].events[0].code, 5);
}

} // namespace
