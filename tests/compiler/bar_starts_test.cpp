// Where each bar as written starts and ends, against the lengths of the scores that end there:
// a bar starts where the text before its first event would end as a score of its own, and ends
// where the text up to its M would. Repeats and R play bars again without writing them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/temporary_scores.h"
#include "compiler/compiler.h"

using namespace trv;

namespace {

// The frames of the score's Song; 0 for a text of no music.
uint64_t LengthOf(const std::string& text) {
    BlockArena arena;
    InitArena(&arena);
    const Song* song = CompileScore(&arena, WriteTemporaryScore(text).c_str());
    uint64_t frames = song == nullptr ? 0 : song->frameCount;
    ReleaseAll(&arena);
    return frames;
}

void IgnoreWarning(void*, const CompileWarning&) {}

// Each bar's start and end, from a compile with or without the warnings pass.
std::vector<std::pair<uint64_t, uint64_t>> BarsOf(const std::string& text, bool withWarnings) {
    BlockArena arena;
    InitArena(&arena);
    WarningSink sink{nullptr, IgnoreWarning};
    CompileReport report{&sink, {}, nullptr, 0};
    const Song* song =
        CompileScore(&arena, WriteTemporaryScore(text).c_str(), withWarnings ? &report : nullptr);
    std::vector<std::pair<uint64_t, uint64_t>> bars;
    for (uint32_t bar = 0; song != nullptr && bar < song->barCount; bar++) {
        bars.emplace_back(song->barFrames[2 * bar], song->barFrames[2 * bar + 1]);
    }
    ReleaseAll(&arena);
    return bars;
}

TEST(BarStarts, EachBarAsWrittenStartsAtItsFirstEventAndEndsAtItsBarLine) {
    struct Bar {
        const char* before; // the text whose length is the bar's start
        const char* upTo;   // the text whose length is its end
    };
    struct Case {
        const char* name;
        const char* score;
        std::vector<Bar> bars;
    };
    const Case cases[] = {
        {"two bars", "Q0 1 2 3 M 4 5 6 7 M\n",
         {{"", "Q0 1 2 3"}, {"Q0 1 2 3", "Q0 1 2 3 4 5 6 7"}}},
        {"a last bar without M", "Q0 1 2 3 M 4 5\n",
         {{"", "Q0 1 2 3"}, {"Q0 1 2 3", "Q0 1 2 3 4 5"}}},
        {"nothing after the last M is no bar", "Q0 1 M 2 3 M / the end\n",
         {{"", "Q0 1"}, {"Q0 1", "Q0 1 2 3"}}},
        {"no M at all is one bar", "Q0 1 2\n", {{"", "Q0 1 2"}}},
        {"an empty bar", "Q0 1 M M 2 3 M\n",
         {{"", "Q0 1"}, {"Q0 1", "Q0 1"}, {"Q0 1", "Q0 1 2 3"}}},
        {"a bar replayed by a repeat is written once", "( Q0 1 2 3 M )2 4 5 M\n",
         {{"", "Q0 1 2 3"}, {"Q0 1 2 3 0 1 2 3 0 1 2 3", "Q0 1 2 3 0 1 2 3 0 1 2 3 4 5"}}},
        {"a bar across a repeat's end starts at its first play", "Q0 M ( 1 M 2 )1 3 M\n",
         {{"", "Q0"}, {"Q0", "Q0 1"}, {"Q0 1", "Q0 1 2 1 2 3"}}},
        {"a bar across a Pattern with a tempo of its own", "Q0 1 M 2 3 P =60 4 5 M\n",
         {{"", "Q0 1"}, {"Q0 1", "Q0 1 2 3 P =60 4 5"}}},
        {"the bars an R plays are not written", "P01 Q0 1 M R01 P 2 3 M\n",
         {{"", "Q0 1"}, {"P01 Q0 1 M R01 P", "P01 Q0 1 M R01 P 2 3 M"}}},
        {"rests end a bar, but after the last M make none", "Q0 $ M $\n", {{"", "Q0 $"}}},
        {"notes that a P closes after the last M make no bar", "Q0 M 1 P\n", {{"", "Q0"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::pair<uint64_t, uint64_t>> expected;
        for (const Bar& bar : test.bars) {
            expected.emplace_back(LengthOf(bar.before), LengthOf(bar.upTo));
        }
        EXPECT_EQ(BarsOf(test.score, false), expected);
        EXPECT_EQ(BarsOf(test.score, true), expected) << "the warnings pass changes nothing";
    }
}

// A score of many bars: the mark array grows, and the last bar ends with the Song.
TEST(BarStarts, EveryBarOfALongScoreIsPlaced) {
    std::string score = "Q";
    for (int32_t bar = 0; bar < 1000; bar++) {
        score += " 0 1 2 M";
    }
    std::vector<std::pair<uint64_t, uint64_t>> bars = BarsOf(score + "\n", false);
    uint64_t bar = LengthOf("Q0 1 2");
    ASSERT_EQ(bars.size(), 1000u);
    for (size_t index = 0; index < bars.size(); index++) {
        ASSERT_EQ(bars[index].first, index * bar) << "bar " << index + 1;
        ASSERT_EQ(bars[index].second, (index + 1) * bar) << "bar " << index + 1;
    }
    EXPECT_EQ(bars.back().second, LengthOf(score + "\n"));
}

} // namespace
