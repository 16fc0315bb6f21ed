// Tests of the HandoffChannel between a producer thread and a consumer: blocks arrive whole and
// in order up to the end, the producer keeps at most a ring ahead and is woken only once half
// of it is free, a seek drops what was rendered before it, quit ends the producer's wait, a
// silent producer times the consumer out, and reset clears what a playback left behind.
#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/handoff.h"
#include "arrangement/constants.h"

using namespace trv;

namespace {

// Sample i of the block that starts at frame: distinct for every block, so a stale or mixed-up
// block shows.
int16_t SampleOf(int64_t frame, int32_t i) {
    return static_cast<int16_t>((frame / blockFrames) * 7919 + i);
}

bool HoldsBlockAt(const HandoffChannel& channel, int64_t frame, int32_t byteCount) {
    for (int32_t i = 0; i < byteCount / 2; ++i) {
        if (channel.blockBuffer[i] != SampleOf(frame, i)) {
            return false;
        }
    }
    return true;
}

// A RenderThread stand-in over a Song of the given blocks' byte counts, the last of them 0:
// renders block after block as the channel lets it, each seek putting it at the block that
// holds the frame asked for, and records every seek it takes.
struct Producer {
    HandoffChannel* channel;
    std::vector<int32_t> byteCounts;
    std::vector<int64_t> seeks;
    PlatformEvent* step;      // when set, the producer waits for it before each block
    std::atomic<int32_t> published;
};

uint32_t Produce(void* argument) {
    Producer* producer = static_cast<Producer*>(argument);
    size_t next = 0;
    int64_t fromFrame = nextFrame;
    while (TakeRequest(producer->channel, &fromFrame)) {
        if (fromFrame != nextFrame) {
            producer->seeks.push_back(fromFrame);
            next = static_cast<size_t>(fromFrame / blockFrames);
        }
        if (producer->step != nullptr) {
            WaitForEvent(producer->step, 5000);
        }
        size_t last = producer->byteCounts.size() - 1;
        int32_t byteCount = producer->byteCounts[next < last ? next : last];
        int16_t* samples = NextRingBlock(producer->channel);
        for (int32_t i = 0; i < byteCount / 2; ++i) {
            samples[i] = SampleOf(static_cast<int64_t>(next) * blockFrames, i);
        }
        PublishBlock(producer->channel, byteCount);
        producer->published.fetch_add(1);
        next += next < last ? 1 : 0;
    }
    return 0;
}

// Polls until the producer has published count blocks; false after 5 s.
bool AwaitPublished(const Producer& producer, int32_t count) {
    for (int32_t k = 0; k < 500 && producer.published.load() < count; ++k) {
        SleepMilliseconds(10);
    }
    return producer.published.load() >= count;
}

class HandoffTest : public testing::Test {
protected:
    void SetUp() override {
        channel = new HandoffChannel();
        CreateHandoffEvents(channel);
    }

    void TearDown() override { delete channel; }

    PlatformThread* StartProducer(Producer* producer, std::vector<int32_t> byteCounts,
                                  PlatformEvent* step = nullptr) {
        producer->channel = channel;
        producer->byteCounts = std::move(byteCounts);
        producer->step = step;
        producer->published.store(0);
        PlatformThread* thread = StartThread(Produce, producer);
        EXPECT_NE(thread, nullptr);
        return thread;
    }

    void StopProducer(PlatformThread* thread) {
        SignalQuit(channel);
        JoinThread(thread);
    }

    HandoffChannel* channel;
};

// A Song of whole blocks, a short one of the given bytes (none for 0) and the end.
std::vector<int32_t> SongOf(int32_t wholeBlocks, int32_t shortBytes) {
    std::vector<int32_t> byteCounts(static_cast<size_t>(wholeBlocks), blockBytes);
    if (shortBytes != 0) {
        byteCounts.push_back(shortBytes);
    }
    byteCounts.push_back(0);
    return byteCounts;
}

TEST_F(HandoffTest, InitCreatesThreeDistinctUnsignalledEvents) {
    PlatformEvent* events[] = {channel->requestEvent, channel->quitEvent, channel->readyEvent};
    for (PlatformEvent* event : events) {
        ASSERT_NE(event, nullptr);
        EXPECT_FALSE(WaitForEvent(event, 0));
    }
    EXPECT_NE(channel->requestEvent, channel->quitEvent);
    EXPECT_NE(channel->quitEvent, channel->readyEvent);
    EXPECT_NE(channel->requestEvent, channel->readyEvent);
}

TEST_F(HandoffTest, TheConsumerReceivesEveryBlockInOrderUntilTheEnd) {
    struct Case {
        const char* what;
        std::vector<int32_t> byteCounts;
    };
    const Case cases[] = {
        {"only the end", SongOf(0, 0)},
        {"a short block, then the end", SongOf(0, 400)},
        {"whole blocks, then the end", SongOf(2, 0)},
        {"whole blocks, a one-frame block, the end", SongOf(2, 4)},
        {"three rings of whole blocks and a short one", SongOf(3 * ringBlocks, 1000)},
    };
    for (const Case& c : cases) {
        ResetHandoffEvents(channel);
        Producer producer;
        PlatformThread* thread = StartProducer(&producer, c.byteCounts);
        ASSERT_NE(thread, nullptr);
        for (size_t k = 0; k < c.byteCounts.size(); ++k) {
            int32_t received = RequestBlock(channel, nextFrame);
            ASSERT_EQ(received, c.byteCounts[k]) << c.what << ", block " << k;
            ASSERT_TRUE(HoldsBlockAt(*channel, static_cast<int64_t>(k) * blockFrames, received))
                << c.what << ", block " << k;
        }
        EXPECT_EQ(RequestBlock(channel, nextFrame), 0) << c.what << ": past the end";
        EXPECT_FALSE(channel->requestTimedOut) << c.what;
        StopProducer(thread);
        EXPECT_EQ(producer.published.load(), static_cast<int32_t>(c.byteCounts.size()))
            << c.what << ": the producer waits after the end";
        EXPECT_TRUE(producer.seeks.empty()) << c.what;
    }
}

TEST_F(HandoffTest, TheProducerKeepsARingAheadAndWakesOnceHalfOfItIsFree) {
    Producer producer;
    PlatformThread* thread = StartProducer(&producer, SongOf(4 * ringBlocks, 0));
    ASSERT_NE(thread, nullptr);
    const int32_t ring = static_cast<int32_t>(ringBlocks);
    ASSERT_TRUE(AwaitPublished(producer, ring));
    SleepMilliseconds(50);
    EXPECT_EQ(producer.published.load(), ring) << "the producer went past a full ring";
    // Freeing less than half the ring leaves the producer waiting.
    for (int32_t k = 0; k < ring / 2 - 1; ++k) {
        ASSERT_EQ(RequestBlock(channel, nextFrame), blockBytes) << "block " << k;
    }
    SleepMilliseconds(50);
    EXPECT_EQ(producer.published.load(), ring) << "woken before half the ring was free";
    ASSERT_EQ(RequestBlock(channel, nextFrame), blockBytes);
    EXPECT_TRUE(AwaitPublished(producer, ring + ring / 2)) << "not woken at half a ring";
    SleepMilliseconds(50);
    EXPECT_EQ(producer.published.load(), ring + ring / 2);
    StopProducer(thread);
}

TEST_F(HandoffTest, AProducerInStepWithTheConsumerStillFeedsIt) {
    // Half a ring is never ready: the producer renders the next block only when told to.
    PlatformEvent* step = CreateAutoResetEvent();
    Producer producer;
    PlatformThread* thread = StartProducer(&producer, SongOf(5, 0), step);
    ASSERT_NE(thread, nullptr);
    for (int32_t k = 0; k < 6; ++k) {
        SignalEvent(step);
        EXPECT_EQ(RequestBlock(channel, nextFrame), k < 5 ? blockBytes : 0) << "block " << k;
    }
    EXPECT_FALSE(channel->requestTimedOut);
    StopProducer(thread);
}

TEST_F(HandoffTest, ASeekDropsWhatWasRenderedBeforeIt) {
    Producer producer;
    PlatformThread* thread = StartProducer(&producer, SongOf(40, 800));
    ASSERT_NE(thread, nullptr);
    struct Step {
        int64_t asked;    // frame of a seek, or nextFrame
        int64_t expected; // frame the block delivered starts at; -1 for the end
    };
    const Step steps[] = {
        {nextFrame, 0},
        {nextFrame, blockFrames},
        {10 * blockFrames, 10 * blockFrames},
        {nextFrame, 11 * blockFrames},
        {2 * blockFrames, 2 * blockFrames},
        {40 * blockFrames, 40 * blockFrames}, // the short last block
        {nextFrame, -1},
        {nextFrame, -1},
        {blockFrames, blockFrames}, // back into the Song after its end
        {nextFrame, 2 * blockFrames},
    };
    for (const Step& step : steps) {
        int32_t received = RequestBlock(channel, step.asked);
        if (step.expected < 0) {
            EXPECT_EQ(received, 0) << "asked " << step.asked;
            continue;
        }
        int32_t expectedBytes = step.expected == 40 * blockFrames ? 800 : blockBytes;
        EXPECT_EQ(received, expectedBytes) << "asked " << step.asked;
        EXPECT_TRUE(HoldsBlockAt(*channel, step.expected, received)) << "asked " << step.asked;
    }
    StopProducer(thread);
    const std::vector<int64_t> seeks = {10 * blockFrames, 2 * blockFrames, 40 * blockFrames,
                                        blockFrames};
    EXPECT_EQ(producer.seeks, seeks);
    EXPECT_FALSE(channel->requestTimedOut);
}

TEST_F(HandoffTest, QuitEndsTheProducersWait) {
    struct Case {
        const char* what;
        std::vector<int32_t> byteCounts;
        int32_t published; // where the producer waits
    };
    const Case cases[] = {
        {"for room in a full ring", SongOf(2 * ringBlocks, 0), static_cast<int32_t>(ringBlocks)},
        {"for a seek after the end", SongOf(3, 0), 4},
    };
    for (const Case& c : cases) {
        ResetHandoffEvents(channel);
        Producer producer;
        PlatformThread* thread = StartProducer(&producer, c.byteCounts);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(AwaitPublished(producer, c.published)) << c.what;
        StopProducer(thread);
        EXPECT_EQ(producer.published.load(), c.published) << c.what;
    }
}

TEST_F(HandoffTest, AProducerThatNeverPublishesTimesTheRequestOut) {
    EXPECT_EQ(RequestBlock(channel, nextFrame), 0);
    EXPECT_TRUE(channel->requestTimedOut) << "the consumer must ask nothing more";
}

TEST_F(HandoffTest, ResetClearsWhatAnEarlierPlaybackLeft) {
    // A playback that timed out and then quit, with blocks left in the ring and a seek untaken.
    Producer first;
    PlatformThread* thread = StartProducer(&first, SongOf(ringBlocks, 0));
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(AwaitPublished(first, 3));
    StopProducer(thread);
    RequestBlock(channel, 7 * blockFrames);
    SignalEvent(channel->requestEvent);
    SignalEvent(channel->readyEvent);
    channel->requestTimedOut = true;

    ResetHandoffEvents(channel);
    EXPECT_FALSE(channel->requestTimedOut);
    EXPECT_FALSE(WaitForEvent(channel->requestEvent, 0));
    EXPECT_FALSE(WaitForEvent(channel->quitEvent, 0));
    EXPECT_FALSE(WaitForEvent(channel->readyEvent, 0));
    Producer second;
    thread = StartProducer(&second, SongOf(1, 16));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(RequestBlock(channel, nextFrame), blockBytes);
    EXPECT_TRUE(HoldsBlockAt(*channel, 0, blockBytes));
    EXPECT_EQ(RequestBlock(channel, nextFrame), 16);
    EXPECT_EQ(RequestBlock(channel, nextFrame), 0);
    StopProducer(thread);
    EXPECT_TRUE(second.seeks.empty()) << "a stale seek reached the next playback";
}

} // namespace
