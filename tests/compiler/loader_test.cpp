// The loader: files that cannot be read, text preparation, compile errors and heap failures
// all end with 0 and an empty arena; a good score gives its length in bytes of PCM.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/failing_scores.h"
#include "common/test_heap.h"
#include "score_helpers.h"

using namespace trv;

namespace {

// Bytes of PCM of d ticks at the default 2 steps per tick and tempo 96 (322 frames a step).
constexpr uint64_t BytesOfTicks(uint64_t ticks) {
    return ticks * 2 * 322 * 4;
}

void ExpectEmpty(const BlockArena& arena, const char* name) {
    EXPECT_EQ(arena.first, nullptr) << name;
    EXPECT_EQ(arena.totalBytes, 0u) << name;
    EXPECT_EQ(arena.headerBytes, 0u) << name;
}

TEST(LoadScore, AFileThatCannotBeOpenedAllocatesNothing) {
    LoadedScore score;
    int64_t requests = testHeap.requests;
    EXPECT_EQ(LoadScore(&score, "/nonexistent/folder/score.trv", true), 0u);
    EXPECT_EQ(LoadScore(&score, "/tmp", false), 0u) << "a folder is no score";
    EXPECT_EQ(LoadScore(&score, "/dev/zero", false), 0u) << "nor is a device";
    EXPECT_EQ(testHeap.requests, requests);
    ExpectEmpty(score.arena, "unopened");
    ReleaseScore(&score);
}

TEST(LoadScore, AFileTooLargeForTheTextBlockFailsBeforeAllocating) {
    // Sparse files: their size is known at once and nothing is read from them.
    const uint64_t sizes[] = {uint64_t{INT32_MAX} - 3, uint64_t{INT32_MAX} + 1, uint64_t{1} << 33};
    for (uint64_t size : sizes) {
        std::string path = WriteTemporaryScore("");
        std::filesystem::resize_file(path, size);
        LoadedScore score;
        int64_t requests = testHeap.requests;
        EXPECT_EQ(LoadScore(&score, path.c_str(), false), 0u) << size;
        EXPECT_EQ(testHeap.requests, requests) << size;
        ExpectEmpty(score.arena, "too large");
        ReleaseScore(&score);
        std::remove(path.c_str());
    }
}

struct LengthCase {
    const char* name;
    std::string bytes;
    uint64_t length; // 0: failure
};

TEST(LoadScore, ScoresWithoutSoundOrWithErrorsFail) {
    for (const FailingScore& c : failingScores) {
        BlockArena after;
        EXPECT_EQ(LoadScoreText(std::string(c.text), true, &after), 0u) << c.name;
        ExpectEmpty(after, c.name);
    }
}

TEST(LoadScore, GivesTheLengthAndKeepsTheArenaOnlyWithTables) {
    const LengthCase cases[] = {
        {"one quarter note", "Q1", BytesOfTicks(48)},
        {"notes before a duration last one tick", "12", BytesOfTicks(2)},
        {"lower case and line breaks", "q\r\n1\r\n2", BytesOfTicks(96)},
        {"trailing control and high bytes are dropped", std::string("Q1\x01\xE9\r\n\x00", 7),
         BytesOfTicks(48)},
        {"a rest counts", "Q$", BytesOfTicks(48)},
        {"a repeat plays four times", "Q(1)3", BytesOfTicks(4 * 48)},
        {"two voices sound together", "Q1V21", BytesOfTicks(48)},
        {"a comment ends at the line break", "Q1/ 2 3 4\r\n5", BytesOfTicks(96)},
        {"a comment at the end without line break", "Q1/ 2", BytesOfTicks(48)},
    };
    for (const LengthCase& c : cases) {
        BlockArena withoutTables;
        EXPECT_EQ(LoadScoreText(c.bytes, false, &withoutTables), c.length) << c.name;
        ExpectEmpty(withoutTables, c.name);
        BlockArena withTables;
        EXPECT_EQ(LoadScoreText(c.bytes, true, &withTables), c.length) << c.name;
        EXPECT_NE(withTables.first, nullptr) << c.name << ": the Song and its tables stay";
    }
}

TEST(LoadScore, ReleasesTheTextAfterCompiling) {
    std::string path = WriteTemporaryScore("Q1");
    LoadedScore score;
    ASSERT_NE(LoadScore(&score, path.c_str(), true), 0u);
    // Every live block is a block the Song or the tables use, not the text of 2 + 4 bytes.
    for (BlockHeader* block = score.arena.first; block != nullptr; block = block->nextBlock) {
        EXPECT_NE(block->blockSize, sizeof(BlockHeader) + 6);
    }
    ReleaseScore(&score);
    std::remove(path.c_str());
}

// Fails the k-th heap request of a load for every k the load makes: each must end in 0 with
// every block back on the heap.
TEST(LoadScore, AHeapFailureAnywhereEndsTheLoadCleanly) {
    std::string text = "Q";
    for (int32_t i = 0; i < 70; ++i) {
        text += "1'"; // grows the voice list
    }
    text += "M JBS123456789 P01 V21 R01 2";
    for (bool buildTables : {false, true}) {
        int64_t before = testHeap.requests;
        int64_t live = testHeap.liveBlocks;
        uint64_t length = LoadScoreText(text, buildTables, nullptr);
        ASSERT_NE(length, 0u);
        int64_t requests = testHeap.requests - before;
        ASSERT_GT(requests, 20);
        for (int64_t k = 1; k <= requests; ++k) {
            BlockArena after;
            FailHeapRequest(k);
            uint64_t failed = LoadScoreText(text, buildTables, &after);
            FailHeapRequest(0);
            EXPECT_EQ(failed, 0u) << "request " << k << " tables " << buildTables;
            ExpectEmpty(after, "after a heap failure");
            EXPECT_EQ(testHeap.liveBlocks, live) << "request " << k;
        }
    }
}

// A Pattern of 100,000 Rows from one voice of as many events: the Rows and the events grow by
// 256 and 64 at a time, hundreds of resizes each. A heap that moves a block on every resize (the
// Windows heap, ASan's) copies it each time, so the blocks underneath must grow by a factor and
// reach the heap only a few dozen times.
TEST(LoadScore, ALongPatternGrowsItsBlocksInFewHeapRequests) {
    std::string text = "(Q";
    for (int32_t i = 0; i < 25000; ++i) {
        text += "C D ";
    }
    text += ")1";
    int64_t before = testHeap.requests;
    EXPECT_EQ(LoadScoreText(text, false, nullptr), BytesOfTicks(100000 * 48));
    EXPECT_LT(testHeap.requests - before, 100);
}

} // namespace
