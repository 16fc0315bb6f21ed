// The compile for the length (a length query: LoadScore without tables) merges only the Rows'
// count and ticks. Whatever the score, it must give the full compile's length, fail where the
// full compile fails, and grow its blocks at the same points.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_heap.h"
#include "compiler/length_tally.h"
#include "context_fixture.h"

using namespace trv;

namespace {

// The length of the full compile, the one playback takes.
uint64_t FullLength(const std::string& text) {
    ScoreState score = MakeScoreState();
    uint64_t length = CompileInMemory(score.context, text);
    FreeScoreState(&score);
    return length;
}

std::string Repeated(const std::string& piece, int32_t times) {
    std::string text;
    for (int32_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct LengthCase {
    const char* name;
    std::string text;
};

// Notes of 8 ticks (S:) that span the window that a merge marks its ticks in.
std::string WindowsOfNotes(int32_t windows) {
    return Repeated("S:1 ", windows * tickWindow / 8);
}

const LengthCase lengthCases[] = {
    {"one voice", "Q1 2 3 4"},
    {"voices of different lengths in one bar", "V0Q1 2 V1I1 2 3 4 5 V2W1 M V3S1"},
    {"a voice that runs out before the others", "V0W1 V1Q1 V2S1 2 3 M V1H1"},
    {"cuts and splits", "V0Q1' 2, 3; 4\" V1_Q1' 2 V2I1 $ 2"},
    {"empty bars and an empty Pattern", "M M Q1 M P M P Q2"},
    {"Patterns with their own tempo and steps", "Q1 2 P01 =40 Q3 4 P02 NQ S1 2 P =7F W1"},
    {"R borrows the Rows of an earlier Pattern", "P01 Q1 2 3 P02 H1 R01 =20 R02 NX R01"},
    {"R of a Pattern that borrows, and events merged under R", "P01 Q1 R01 Q2 3 4 P05 R05 =10"},
    {"an id used again after R", "P05 Q1 R01 P02 H1 R05 W1 R05"},
    {"repeats", "(Q1 2 M)3 (V1I1 V2S2)2"},
    {"one bar across windows",
     "V0" + WindowsOfNotes(1) + "V1" + WindowsOfNotes(2) + "V2" + Repeated("X1 ", 3000)},
    {"voices that end on a window's edge and just past it",
     "V0" + WindowsOfNotes(1) + "V1" + WindowsOfNotes(2) + "X:1 V2" + WindowsOfNotes(1) + "X1' M V0Q1"},
    {"a long Pattern of short Rows", Repeated("V0X1 V1X:2 V2X3' ", 2000)},
    {"no music", "=40 V3 M P"},
    {"only rests", "Q$ $ P01 R01"},
    {"a fault late in the score", "Q1 2 3 M Q4 R09"},
};

TEST(LengthQuery, GivesTheLengthOfTheFullCompile) {
    for (const LengthCase& test : lengthCases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(LoadScoreText(test.text, false, nullptr), FullLength(test.text));
    }
}

uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Statements that shape the Rows and Patterns; R names a Pattern that may not have closed yet,
// and a Pattern's name may be taken, so that some scores fail.
constexpr const char* statements[] = {
    "V0", "V1", "V2", "V5", "VF", "W", "H", "Q", "I", "S", "T", "X", "Q:", "H.", "W:", "S..",
    "1", "2", "3", "-4", "5#", "6&", "$", "1'", "2\"", "3,", "4;", "_5", "*", "1", "2", "3",
    "M", "M", "M", "P", "P", "P01", "P02", "R01", "=20", "=7F", "NX", "NQ", "(", ")2", " ",
};
constexpr int32_t statementCount = sizeof(statements) / sizeof(statements[0]);

std::string RandomScore(uint32_t* state) {
    int32_t length = static_cast<int32_t>(NextRandom(state) % 60);
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        text += statements[NextRandom(state) % statementCount];
        text += ' ';
    }
    return text;
}

TEST(LengthQuery, AgreesWithTheFullCompileOnRandomScores) {
    uint32_t seed = 2024;
    int32_t lasting = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        std::string text = RandomScore(&seed);
        uint64_t length = FullLength(text);
        ASSERT_EQ(LoadScoreText(text, false, nullptr), length) << text;
        lasting += length != 0 ? 1 : 0;
    }
    // Both outcomes are common.
    EXPECT_GT(lasting, 200);
    EXPECT_LT(lasting, 1800);
}

// Every heap request of one path is one of the other, so exhaustion ends both at the same point.
TEST(LengthQuery, MakesTheHeapRequestsOfTheFullCompile) {
    for (const LengthCase& test : lengthCases) {
        SCOPED_TRACE(test.name);
        std::string path = WriteTemporaryScore(test.text);
        int64_t before = testHeap.requests;
        BlockArena arena;
        InitArena(&arena);
        CompileScore(&arena, path.c_str());
        ReleaseAll(&arena);
        int64_t full = testHeap.requests - before;
        LoadedScore loaded;
        LoadScore(&loaded, path.c_str(), false);
        EXPECT_EQ(testHeap.requests - before - full, full);
        std::remove(path.c_str());
    }
}

// Random events straight into the voices' lists: every count and length of list, voices
// running out anywhere, merges many windows long.
TEST_F(ArrangementTest, RowTicksCountTheRowsAndTicksOfAFullMerge) {
    uint32_t seed = 77;
    for (int32_t trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::vector<uint8_t>> lists(voiceCount);
        // A third of the trials have only events of 1 to 3 ticks, so that a Row starts at nearly
        // every tick of several windows.
        bool dense = trial % 3 == 0;
        int32_t longest = static_cast<int32_t>(NextRandom(&seed) % (dense ? 6000 : 400));
        uint32_t shortestDuration = dense ? 1 : 1 + NextRandom(&seed) % 200;
        uint32_t span = dense ? 1 + NextRandom(&seed) % 3 : 255 - shortestDuration;
        for (std::vector<uint8_t>& list : lists) {
            if (NextRandom(&seed) % 3 == 0) {
                continue;
            }
            int32_t count = static_cast<int32_t>(NextRandom(&seed) % (longest + 1));
            for (int32_t i = 0; i < count; ++i) {
                list.push_back(static_cast<uint8_t>(shortestDuration + NextRandom(&seed) % span));
            }
        }
        int32_t rows[2];
        int32_t capacity[2];
        uint64_t ticks[2] = {0, 0};
        for (int32_t pass = 0; pass < 2; ++pass) {
            TearDown();
            SetUp();
            LengthTally tally;
            StartTally(&tally);
            context->tally = pass == 1 ? &tally : nullptr;
            for (int32_t voice = 0; voice < voiceCount; ++voice) {
                for (uint8_t duration : lists[voice]) {
                    Push(voice, duration, 0x01);
                }
            }
            if (pass == 0) {
                MergeRows(context);
                for (int32_t row = 0; row < context->rowCount; ++row) {
                    ticks[0] += context->rowBuffer[row].duration;
                }
            } else {
                MergeRowTicks(context);
                ticks[1] = tally.openTicks;
            }
            rows[pass] = context->rowCount;
            capacity[pass] = context->rowCapacity;
            for (const VoiceList& list : context->voiceLists) {
                EXPECT_EQ(list.count, 0);
            }
        }
        EXPECT_EQ(rows[1], rows[0]);
        EXPECT_EQ(capacity[1], capacity[0]);
        EXPECT_EQ(ticks[1], ticks[0]);
    }
}

} // namespace
