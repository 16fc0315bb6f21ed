// The block arena: chain order, the link that designates each block, totals, resizing to the
// end of the chain, zero-filling, and a heap that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arrangement/arena.h"
#include "common/test_heap.h"

using namespace trv;

namespace {

// Bytes each block costs beyond those its caller asked for. The expected totals below add it once
// per block, blocks of size zero included.
constexpr uint32_t header = sizeof(BlockHeader);

// Gives each test an empty arena and checks the heap's balance afterwards. A test may therefore
// end with blocks still on the chain: TearDown releases them first and compares the live count
// after that.
class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitArena(&arena);
        // A baseline rather than an assumed zero, so blocks that something else holds at this
        // point do not upset the comparison in TearDown.
        liveBefore = testHeap.liveBlocks;
    }
    void TearDown() override {
        FailHeapRequest(0);
        ReleaseAll(&arena);
        EXPECT_EQ(testHeap.liveBlocks, liveBefore) << "every block went back to the heap";
    }
    // The caller pointers of the chain from first, in order.
    std::vector<void*> Chain() const {
        std::vector<void*> blocks;
        for (BlockHeader* block = arena.first; block != nullptr; block = block->nextBlock) {
            // The caller's bytes start right behind the header, so one BlockHeader past the block
            // is the pointer that Allocate or Resize returned.
            blocks.push_back(block + 1);
        }
        return blocks;
    }
    // Every block's prevLink designates the field that holds it, and tail the last link.
    void ExpectLinksConsistent() const {
        // Holds the address of a link field, not of a block: first arena.first, then the nextBlock
        // of each block passed. On an empty chain the loop does not run, and tail must then
        // designate arena.first itself.
        BlockHeader* const* link = &arena.first;
        for (BlockHeader* block = arena.first; block != nullptr; block = block->nextBlock) {
            EXPECT_EQ(block->prevLink, link);
            link = &block->nextBlock;
        }
        EXPECT_EQ(arena.tail, link);
    }
    BlockArena arena;
    int64_t liveBefore = 0;
};

// The caller's pointer lies one header past the start of the block, so the header's size must not
// spoil the alignment, whatever size is asked for.
TEST_F(ArenaTest, BlocksSuitAnyTypeALoadStores) {
    for (uint32_t size : {1u, 3u, 24u, 1000u}) {
        void* block = Allocate(&arena, size, false);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(double), 0u) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(int64_t), 0u) << size;
    }
}

TEST_F(ArenaTest, AllocateChainsInOrderAndCountsHeaders) {
    void* a = Allocate(&arena, 10, false);
    // A block of no bytes still takes its place in the chain and counts a header.
    void* b = Allocate(&arena, 0, false);
    void* c = Allocate(&arena, 100, true);
    EXPECT_EQ(Chain(), (std::vector<void*>{a, b, c}));
    ExpectLinksConsistent();
    EXPECT_EQ(arena.headerBytes, 3 * header);
    // 10 + 0 + 100 bytes as requested, with no rounding, plus three headers.
    EXPECT_EQ(arena.totalBytes, 110 + 3 * header);
    const uint8_t* zeroed = static_cast<const uint8_t*>(c);
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(zeroed[i], 0) << i;
    }
}

TEST_F(ArenaTest, ReleasingTheOnlyBlockEmptiesTheArena) {
    void* a = Allocate(&arena, 8, false);
    Release(&arena, a);
    EXPECT_EQ(arena.first, nullptr);
    // With no block left, tail has to return to the arena's own field. Were it to stay on the
    // released block's nextBlock, the next Allocate would link through freed memory; the
    // allocation below tries exactly that.
    EXPECT_EQ(arena.tail, &arena.first);
    EXPECT_EQ(arena.totalBytes, 0u);
    EXPECT_EQ(arena.headerBytes, 0u);
    void* b = Allocate(&arena, 8, false);
    EXPECT_EQ(Chain(), (std::vector<void*>{b}));
    ExpectLinksConsistent();
}

TEST_F(ArenaTest, ReleasingLastOrMiddleKeepsTheOthersInOrder) {
    struct Case {
        const char* name;
        int32_t released;
        // Indexes of the blocks that remain, in the chain order expected.
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {"first", 0, {1, 2, 3}},
        {"middle", 2, {0, 1, 3}},
        {"last", 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        void* blocks[4];
        for (int32_t i = 0; i < 4; ++i) {
            // The sizes 4, 8, 12 and 16 all differ, so the total shows which block went: releasing
            // index 2 leaves 4 + 8 + 16 = 28 bytes and three headers.
            blocks[i] = Allocate(&arena, static_cast<uint32_t>(4 * (i + 1)), false);
        }
        Release(&arena, blocks[c.released]);
        std::vector<void*> expected;
        uint32_t bytes = 0;
        for (int32_t i : c.left) {
            expected.push_back(blocks[i]);
            bytes += static_cast<uint32_t>(4 * (i + 1)) + header;
        }
        EXPECT_EQ(Chain(), expected) << c.name;
        ExpectLinksConsistent();
        EXPECT_EQ(arena.totalBytes, bytes) << c.name;
        EXPECT_EQ(arena.headerBytes, 3 * header) << c.name;
        // The next case counts its totals from zero and expects only its own four blocks on the
        // chain.
        ReleaseAll(&arena);
    }
}

TEST_F(ArenaTest, ResizeMovesTheBlockToTheEndAndKeepsItsContents) {
    uint8_t* a = static_cast<uint8_t*>(Allocate(&arena, 16, false));
    void* b = Allocate(&arena, 16, false);
    for (int32_t i = 0; i < 16; ++i) {
        // Starts at 1, so that no kept byte can be mistaken for a zero-filled one.
        a[i] = static_cast<uint8_t>(i + 1);
    }
    uint8_t* grown = static_cast<uint8_t*>(Resize(&arena, a, 4096, true));
    EXPECT_EQ(Chain(), (std::vector<void*>{b, grown}));
    ExpectLinksConsistent();
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(grown[i], i + 1);
    }
    for (int32_t i = 16; i < 4096; ++i) {
        ASSERT_EQ(grown[i], 0) << "added byte " << i;
    }
    EXPECT_EQ(arena.totalBytes, 16 + 4096 + 2 * header);
    EXPECT_EQ(arena.headerBytes, 2 * header);
    // Shrinking keeps the leading bytes, and the total falls to the 4 bytes requested, whatever
    // room the block may still have.
    uint8_t* shrunk = static_cast<uint8_t*>(Resize(&arena, grown, 4, false));
    EXPECT_EQ(shrunk[3], 4);
    EXPECT_EQ(arena.totalBytes, 16 + 4 + 2 * header);
    ExpectLinksConsistent();
    ReleaseAll(&arena);
    EXPECT_EQ(testHeap.liveBlocks, liveBefore);
}

// Bytes each Resize adds must be zero, whether the heap moved the block, grew it in place or
// the block already held them: growing, shrinking and growing again.
TEST_F(ArenaTest, ResizeZeroFillsExactlyTheBytesItAdds) {
    // The first step resizes 100 to 100 and adds nothing. The step from 160 to 120 and then to 400
    // is the telling one: bytes 120 to 159 held 0xCD before the shrink and must read zero after
    // the growth.
    const uint32_t sizes[] = {100, 101, 150, 160, 120, 400, 401, 64, 5000};
    uint32_t size = sizes[0];
    uint8_t* bytes = static_cast<uint8_t*>(Allocate(&arena, size, true));
    for (uint32_t next : sizes) {
        // Marks every byte the block has now, so that a stale byte among the added ones shows up
        // as 0xCD.
        std::memset(bytes, 0xCD, size);
        // The smaller of the old and new sizes: bytes below it must survive, and those from it up
        // to next must be zero.
        uint32_t kept = next < size ? next : size;
        bytes = static_cast<uint8_t*>(Resize(&arena, bytes, next, true));
        for (uint32_t i = 0; i < next; ++i) {
            ASSERT_EQ(bytes[i], i < kept ? 0xCD : 0) << "byte " << i << " of " << size << " to " << next;
        }
        size = next;
    }
    EXPECT_EQ(arena.totalBytes, size + header);
}

// A block grown 192 bytes at a time, 10,000 times (a voice of 640,000 events): each heap resize
// may move and copy it, so the heap must see a few dozen of them, and the contents survive.
TEST_F(ArenaTest, ABlockGrownInSmallStepsReachesTheHeapRarely) {
    constexpr uint32_t step = 192;
    constexpr int32_t steps = 10000;
    uint8_t* bytes = static_cast<uint8_t*>(Allocate(&arena, step, false));
    std::memset(bytes, 0, step);
    // Read after the first allocation, so only the requests of the 9,999 resizes are counted.
    int64_t requests = testHeap.requests;
    for (int32_t k = 1; k < steps; ++k) {
        bytes = static_cast<uint8_t*>(Resize(&arena, bytes, (k + 1) * step, false));
        // Neighbouring steps get different values, and the remainder by 251 fits a byte, so a step
        // copied to the wrong place would show.
        std::memset(bytes + k * step, k % 251, step);
    }
    // Growing by a constant amount each time would fail this, while growing by a factor passes:
    // doubling from 192 bytes reaches the final 1,920,000 in about 14 requests.
    EXPECT_LT(testHeap.requests - requests, 40);
    for (int32_t k = 0; k < steps; ++k) {
        ASSERT_EQ(bytes[k * step], k % 251) << "step " << k;
        ASSERT_EQ(bytes[k * step + step - 1], k % 251) << "step " << k;
    }
    // Exactly the bytes asked for; room held in reserve for later growth is not counted.
    EXPECT_EQ(arena.totalBytes, steps * step + header);
    ExpectLinksConsistent();
}

// A block grown and shrunk without its bytes takes the path of one that keeps them: the same
// heap requests, totals and place at the end of the chain, with links that still hold.
TEST_F(ArenaTest, ResizeDiscardingFollowsResizeButForTheBytes) {
    const uint32_t sizes[] = {100, 8000, 8100, 20000, 50, 90000, 90001, 300000};
    int64_t requests[2];
    std::vector<uint32_t> totals[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
        void* first = Allocate(&arena, 8, false);
        void* block = Allocate(&arena, sizes[0], false);
        // Stands behind the block, so the first resize must move the block past it; the later ones
        // find it at the end already and must leave it there.
        void* last = Allocate(&arena, 8, false);
        int64_t before = testHeap.requests;
        for (uint32_t size : sizes) {
            block = pass == 0 ? Resize(&arena, block, size, false)
                              : ResizeDiscarding(&arena, block, size);
            EXPECT_EQ(Chain(), (std::vector<void*>{first, last, block})) << size;
            ExpectLinksConsistent();
            totals[pass].push_back(arena.totalBytes);
            // Writes the full size requested, so the block must really have that much room.
            std::memset(block, 0xAB, size);
        }
        requests[pass] = testHeap.requests - before;
        // Both passes must start from an empty arena, or their totals could not be compared.
        ReleaseAll(&arena);
    }
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_EQ(totals[1], totals[0]);
}

TEST_F(ArenaTest, AFailedResizeDiscardingThrowsAndKeepsTheBlockOnTheChain) {
    void* a = Allocate(&arena, 8, false);
    void* b = Allocate(&arena, 8, false);
    // Makes the next heap request fail. The 1024 bytes asked for are far more than the 8 held, so
    // that the resize has to go to the heap.
    FailHeapRequest(1);
    EXPECT_THROW(ResizeDiscarding(&arena, a, 1024), LoadError);
    // A successful resize would have moved a behind b; after a failure the order is unchanged.
    EXPECT_EQ(Chain(), (std::vector<void*>{a, b}));
    ExpectLinksConsistent();
    EXPECT_EQ(arena.totalBytes, 16 + 2 * header);
}

TEST_F(ArenaTest, ReleaseAllOnAnEmptyArenaDoesNothing) {
    ReleaseAll(&arena);
    EXPECT_EQ(arena.first, nullptr);
    EXPECT_EQ(arena.tail, &arena.first);
    EXPECT_EQ(arena.totalBytes, 0u);
    EXPECT_EQ(arena.headerBytes, 0u);
}

TEST_F(ArenaTest, ABlockOfSizeZeroHasAHeaderAndIsReleased) {
    void* a = Allocate(&arena, 0, false);
    EXPECT_EQ(arena.totalBytes, header);
    // Resizing to zero returns a block that is still on the chain and still needs its release; it
    // does not free it.
    void* b = Resize(&arena, a, 0, true);
    EXPECT_EQ(Chain(), (std::vector<void*>{b}));
    Release(&arena, b);
    EXPECT_EQ(arena.totalBytes, 0u);
}

TEST_F(ArenaTest, AFailedAllocationThrowsAndLeavesTheChain) {
    void* a = Allocate(&arena, 8, false);
    FailHeapRequest(1);
    // The totals must not include the failed block: below they still count 8 bytes and one header.
    EXPECT_THROW(Allocate(&arena, 8, true), LoadError);
    EXPECT_EQ(Chain(), (std::vector<void*>{a}));
    ExpectLinksConsistent();
    EXPECT_EQ(arena.totalBytes, 8 + header);
}

TEST_F(ArenaTest, AFailedResizeThrowsAndKeepsTheBlockOnTheChain) {
    uint8_t* a = static_cast<uint8_t*>(Allocate(&arena, 8, false));
    void* b = Allocate(&arena, 8, false);
    std::memset(a, 0x5A, 8);
    FailHeapRequest(1);
    EXPECT_THROW(Resize(&arena, a, 1024, true), LoadError);
    EXPECT_EQ(Chain(), (std::vector<void*>{a, b}));
    ExpectLinksConsistent();
    EXPECT_EQ(arena.totalBytes, 16 + 2 * header);
    // The old contents outlive the failure too, so the caller can go on using its pointer.
    EXPECT_EQ(a[7], 0x5A);
}

TEST_F(ArenaTest, ASizeThatCannotTakeAHeaderIsAHeapFailure) {
    int64_t requests = testHeap.requests;
    // In 32 bits, UINT32_MAX plus the header wraps to header - 1, a size the heap would gladly
    // grant.
    EXPECT_THROW(Allocate(&arena, UINT32_MAX, false), LoadError);
    void* a = Allocate(&arena, 8, false);
    // The smallest size that fails: with its header it comes to 2^32, which wraps to 0.
    EXPECT_THROW(Resize(&arena, a, UINT32_MAX - header + 1, false), LoadError);
    EXPECT_EQ(testHeap.requests, requests + 1) << "neither oversized request reached the heap";
    EXPECT_EQ(Chain(), (std::vector<void*>{a}));
}

// The totals count every block exactly in 32 bits; blocks that would pass them (a load of
// more than 4 GiB on a 64-bit machine) fail before the heap is asked, as if it had run out.
TEST_F(ArenaTest, BlocksThatWouldPassThe32BitTotalsAreAHeapFailure) {
    void* a = Allocate(&arena, 8, false);
    // Stands for the blocks of a load that already holds nearly 4 GiB.
    const uint32_t others = UINT32_MAX - 100 - (8 + header);
    // Brings the total to UINT32_MAX - 100, leaving room for 100 more bytes, headers included.
    arena.totalBytes += others;
    int64_t requests = testHeap.requests;
    // Needs 100 bytes and a header, so it is the header that passes the limit.
    EXPECT_THROW(Allocate(&arena, 100, false), LoadError);
    // Growing from 8 to 109 adds 101 bytes, one more than is left; no second header is counted.
    EXPECT_THROW(Resize(&arena, a, 109, false), LoadError);
    EXPECT_EQ(testHeap.requests, requests) << "no request reached the heap";
    // With its header this takes exactly the 100 bytes left, so a total of UINT32_MAX itself is
    // allowed.
    void* b = Allocate(&arena, 100 - header, false);
    EXPECT_EQ(arena.totalBytes, UINT32_MAX);
    Release(&arena, b);
    // Takes the pretended bytes off again, so that the total matches the chain: a and its header.
    arena.totalBytes -= others;
    EXPECT_EQ(Chain(), (std::vector<void*>{a}));
    EXPECT_EQ(arena.totalBytes, 8 + header);
}

// The limit is a block's bytes together with its header within 32 bits, hence the UINT32_MAX -
// header in the cases. The wrapping ones would pass a check made on the 32-bit product: 1431655766
// x 3 is 2^32 + 2.
TEST(ArrayBytes, IsTheProductWhereABlockCanHoldItAndAHeapFailureBeyond) {
    constexpr uint32_t rowBytes = 33;
    constexpr uint32_t eventBytes = 3;
    struct Case {
        const char* what;
        int64_t count;
        uint32_t entrySize;
        bool fits;
    };
    const Case cases[] = {
        {"no entries", 0, rowBytes, true},
        {"entries of no bytes", INT32_MAX, 0, true},
        {"the Rows a Pattern starts with", 256, rowBytes, true},
        {"the most Rows a block holds", (UINT32_MAX - header) / rowBytes, rowBytes, true},
        {"one Row more", (UINT32_MAX - header) / rowBytes + 1, rowBytes, false},
        {"Rows whose bytes wrap to 4,352", 130150656, rowBytes, false},
        {"the most events a block holds", (UINT32_MAX - header) / eventBytes, eventBytes, true},
        {"events whose bytes wrap to 2", 1431655766, eventBytes, false},
        {"a count past 32 bits", int64_t{1} << 32, 1, false},
        {"a negative count", -1, rowBytes, false},
    };
    for (const Case& c : cases) {
        if (c.fits) {
            // The expected product is taken in 64 bits, as count is an int64_t, so it cannot wrap
            // along with a wrong result.
            EXPECT_EQ(ArrayBytes(c.count, c.entrySize), c.count * c.entrySize) << c.what;
        } else {
            EXPECT_THROW(ArrayBytes(c.count, c.entrySize), LoadError) << c.what;
        }
    }
}

} // namespace
