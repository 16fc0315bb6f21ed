// Scores made of random symbols: whatever the text, a compile ends (with a length or an
// error), leaves no block behind, and gives the same result when repeated.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "score_helpers.h"
#include "common/test_heap.h"

using namespace trv;

namespace {

// Symbols weighted towards the ones that do something, plus a few bytes that are invisible.
constexpr char alphabet[] =
    "0123456789ABCDEFG+-$*@_WHQISTX:.#%&\"',;()/VJKLMNOPRUYZ<>= \t\r\n\x01\xE9"
    "1234512345QISMMPZZLRLR";

uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::string RandomText(uint32_t* state) {
    int32_t length = static_cast<int32_t>(NextRandom(state) % 80);
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        text += alphabet[NextRandom(state) % (sizeof(alphabet) - 1)];
    }
    return text;
}

TEST(RandomScores, EveryCompileEndsCleanlyAndRepeatsItsResult) {
    uint32_t seed = 12345;
    int32_t compiled = 0;
    int64_t live = testHeap.liveBlocks;
    for (int32_t i = 0; i < 3000; ++i) {
        std::string text = RandomText(&seed);
        ScoreState first = MakeScoreState();
        uint64_t length = CompileInMemory(first.context, text);
        FreeScoreState(&first);
        ScoreState second = MakeScoreState();
        EXPECT_EQ(CompileInMemory(second.context, text), length) << text;
        FreeScoreState(&second);
        EXPECT_EQ(length % 4, 0u) << text;
        EXPECT_EQ(testHeap.liveBlocks, live) << text;
        compiled += length != 0 ? 1 : 0;
    }
    // The alphabet is chosen so that both outcomes are common.
    EXPECT_GT(compiled, 100);
    EXPECT_LT(compiled, 2900);
}

} // namespace
