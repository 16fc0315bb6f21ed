// Tests of the HandoffChannel between a producer thread and a consumer: blocks flow only on
// request, each request carries the frame its block starts at, quit ends the producer's wait,
// a silent producer times the consumer out, and reset clears what a playback left behind.
#include <atomic>
#include <iterator>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/handoff.h"
#include "arrangement/constants.h"

using namespace trv;

namespace {

constexpr int32_t maxPosts = 8;

// Sample i of post k: distinct for every post, so a stale or mixed-up block shows.
int16_t SampleOf(int32_t post, int32_t i) {
    return static_cast<int16_t>(post * 1000 + i - 20000);
}

void FillBlock(int16_t* block, int32_t post) {
    for (int32_t i = 0; i < blockSamples; ++i) {
        block[i] = SampleOf(post, i);
    }
}

bool HoldsBlock(const HandoffChannel& channel, int32_t post, int32_t byteCount) {
    for (int32_t i = 0; i < byteCount / 2; ++i) {
        if (channel.blockBuffer[i] != SampleOf(post, i)) {
            return false;
        }
    }
    return true;
}

// The producer's wait and answer in one, as a RenderThread that never moves would post: 1 on
// quit, else 0 with the frame the request asked for in *fromFrame.
int32_t Post(HandoffChannel* channel, const int16_t* block, int32_t byteCount,
             int64_t* fromFrame = nullptr) {
    int64_t frame = 0;
    if (!TakeRequest(channel, &frame)) {
        return 1;
    }
    AnswerRequest(channel, block, byteCount);
    if (fromFrame != nullptr) {
        *fromFrame = frame;
    }
    return 0;
}

// A RenderThread stand-in: posts its byte counts in turn, each with its own samples, and stops
// at the first post that reports quit.
struct Producer {
    HandoffChannel* channel;
    std::vector<int32_t> byteCounts;
    int16_t block[blockSamples];
    int32_t results[maxPosts];
    int64_t frames[maxPosts];      // the frame each request asked for
    std::atomic<int32_t> returned; // posts that have returned so far
};

uint32_t Produce(void* argument) {
    Producer* producer = static_cast<Producer*>(argument);
    for (size_t k = 0; k < producer->byteCounts.size(); ++k) {
        FillBlock(producer->block, static_cast<int32_t>(k + 1));
        int32_t result = Post(producer->channel, producer->block, producer->byteCounts[k],
                              &producer->frames[k]);
        producer->results[k] = result;
        producer->returned.fetch_add(1);
        if (result != 0) {
            break;
        }
    }
    return 0;
}

class HandoffTest : public testing::Test {
protected:
    void SetUp() override {
        CreateHandoffEvents(&channel);
        ResetHandoffEvents(&channel);
    }

    PlatformThread* StartProducer(Producer* producer, std::vector<int32_t> byteCounts) {
        producer->channel = &channel;
        producer->byteCounts = std::move(byteCounts);
        producer->returned.store(0);
        PlatformThread* thread = StartThread(Produce, producer);
        EXPECT_NE(thread, nullptr);
        return thread;
    }

    HandoffChannel channel;
};

TEST_F(HandoffTest, InitCreatesThreeDistinctUnsignalledEvents) {
    PlatformEvent* events[] = {channel.requestEvent, channel.quitEvent, channel.readyEvent};
    for (PlatformEvent* event : events) {
        ASSERT_NE(event, nullptr);
        EXPECT_FALSE(WaitForEvent(event, 0));
    }
    EXPECT_NE(channel.requestEvent, channel.quitEvent);
    EXPECT_NE(channel.quitEvent, channel.readyEvent);
    EXPECT_NE(channel.requestEvent, channel.readyEvent);
}

TEST_F(HandoffTest, TheConsumerReceivesEveryBlockInOrderUntilTheEmptyOne) {
    struct Case {
        const char* what;
        std::vector<int32_t> byteCounts;
    };
    const Case cases[] = {
        {"only the empty block", {0}},
        {"a short block, then the empty one", {400, 0}},
        {"whole blocks, then the empty one", {blockBytes, blockBytes, 0}},
        {"whole blocks, a one-frame block, the empty one", {blockBytes, blockBytes, 4, 0}},
    };
    for (const Case& c : cases) {
        Producer producer;
        PlatformThread* thread = StartProducer(&producer, c.byteCounts);
        ASSERT_NE(thread, nullptr);
        for (size_t k = 0; k < c.byteCounts.size(); ++k) {
            int32_t received = RequestBlock(&channel, nextFrame);
            EXPECT_EQ(received, c.byteCounts[k]) << c.what << ", block " << k;
            EXPECT_TRUE(HoldsBlock(channel, static_cast<int32_t>(k + 1), received))
                << c.what << ", block " << k;
        }
        JoinThread(thread);
        for (size_t k = 0; k < c.byteCounts.size(); ++k) {
            EXPECT_EQ(producer.results[k], 0) << c.what << ", post " << k;
        }
        EXPECT_FALSE(WaitForEvent(channel.readyEvent, 0)) << c.what << ": every block was taken";
        EXPECT_FALSE(WaitForEvent(channel.requestEvent, 0)) << c.what << ": every request was served";
    }
}

struct Consumer {
    HandoffChannel* channel;
    std::atomic<int32_t> received;
};

uint32_t Consume(void* argument) {
    Consumer* consumer = static_cast<Consumer*>(argument);
    consumer->received.store(RequestBlock(consumer->channel, nextFrame));
    return 0;
}

TEST_F(HandoffTest, ARequestMadeBeforeThePostIsServedWhenItComes) {
    Consumer consumer{&channel, {-1}};
    PlatformThread* thread = StartThread(Consume, &consumer);
    ASSERT_NE(thread, nullptr);
    // The producer is still synthesising its first block while the request is made.
    SleepMilliseconds(20);
    int16_t block[blockSamples];
    FillBlock(block, 1);
    EXPECT_EQ(Post(&channel, block, blockBytes), 0);
    JoinThread(thread);
    EXPECT_EQ(consumer.received.load(), blockBytes);
    EXPECT_TRUE(HoldsBlock(channel, 1, blockBytes));
}

TEST_F(HandoffTest, APostWithoutARequestWaitsForARequestOrQuit) {
    struct Case {
        const char* what;
        bool quit;
        int32_t expectedResult;
    };
    const Case cases[] = {
        {"ended by a request", false, 0},
        {"ended by quit", true, 1},
    };
    for (const Case& c : cases) {
        ResetHandoffEvents(&channel);
        channel.blockLength = 1234;
        Producer producer;
        PlatformThread* thread = StartProducer(&producer, {blockBytes});
        ASSERT_NE(thread, nullptr);
        SleepMilliseconds(50);
        EXPECT_EQ(producer.returned.load(), 0) << c.what << ": the post returned unasked";
        if (c.quit) {
            SignalQuit(&channel);
        } else {
            EXPECT_EQ(RequestBlock(&channel, nextFrame), blockBytes) << c.what;
        }
        JoinThread(thread);
        EXPECT_EQ(producer.returned.load(), 1) << c.what;
        EXPECT_EQ(producer.results[0], c.expectedResult) << c.what;
    }
}

TEST_F(HandoffTest, QuitWhileTheProducerWaitsCopiesNothing) {
    FillBlock(channel.blockBuffer, 9);
    channel.blockLength = 400;
    Producer producer;
    PlatformThread* thread = StartProducer(&producer, {blockBytes, blockBytes});
    ASSERT_NE(thread, nullptr);
    SignalQuit(&channel);
    JoinThread(thread);
    EXPECT_EQ(producer.returned.load(), 1) << "the producer must stop at the first quit";
    EXPECT_EQ(producer.results[0], 1);
    EXPECT_EQ(channel.blockLength, 400);
    EXPECT_TRUE(HoldsBlock(channel, 9, blockBytes));
    EXPECT_FALSE(WaitForEvent(channel.readyEvent, 0));
}

TEST_F(HandoffTest, APendingRequestIsServedBeforeAPendingQuit) {
    SignalEvent(channel.requestEvent);
    SignalQuit(&channel);
    int16_t block[blockSamples];
    FillBlock(block, 1);
    EXPECT_EQ(Post(&channel, block, 400), 0);
    EXPECT_EQ(channel.blockLength, 400);
    EXPECT_TRUE(HoldsBlock(channel, 1, 400));
    EXPECT_TRUE(WaitForEvent(channel.readyEvent, 0));
    FillBlock(block, 2);
    EXPECT_EQ(Post(&channel, block, blockBytes), 1);
    EXPECT_EQ(channel.blockLength, 400);
    EXPECT_TRUE(HoldsBlock(channel, 1, 400));
}

TEST_F(HandoffTest, EveryRequestCarriesTheFrameItsBlockStartsAt) {
    const int64_t asked[] = {nextFrame, 0, 576, nextFrame, int64_t{1} << 40, nextFrame};
    Producer producer;
    PlatformThread* thread = StartProducer(&producer, std::vector<int32_t>(std::size(asked), 8));
    ASSERT_NE(thread, nullptr);
    for (int64_t frame : asked) {
        EXPECT_EQ(RequestBlock(&channel, frame), 8);
    }
    JoinThread(thread);
    for (size_t k = 0; k < std::size(asked); ++k) {
        EXPECT_EQ(producer.frames[k], asked[k]) << "request " << k;
    }
    EXPECT_FALSE(channel.requestTimedOut);
}

TEST_F(HandoffTest, AProducerThatNeverAnswersTimesTheRequestOut) {
    channel.blockLength = blockBytes;
    EXPECT_EQ(RequestBlock(&channel, nextFrame), 0);
    EXPECT_TRUE(channel.requestTimedOut) << "the consumer must ask nothing more";
    // The request stays pending: a late block is delivered into the buffer but never read.
    int16_t block[blockSamples];
    FillBlock(block, 1);
    EXPECT_EQ(Post(&channel, block, 8), 0);
    EXPECT_TRUE(WaitForEvent(channel.readyEvent, 0));
}

TEST_F(HandoffTest, ResetClearsWhatAnEarlierPlaybackLeftSet) {
    // A playback that timed out and then quit leaves all three events set.
    SignalEvent(channel.requestEvent);
    SignalEvent(channel.quitEvent);
    SignalEvent(channel.readyEvent);
    channel.blockLength = blockBytes;
    channel.requestTimedOut = true;
    ResetHandoffEvents(&channel);
    EXPECT_FALSE(channel.requestTimedOut);
    EXPECT_FALSE(WaitForEvent(channel.requestEvent, 0));
    EXPECT_FALSE(WaitForEvent(channel.quitEvent, 0));
    EXPECT_FALSE(WaitForEvent(channel.readyEvent, 0));

    Producer producer;
    PlatformThread* thread = StartProducer(&producer, {16, 0});
    ASSERT_NE(thread, nullptr);
    SleepMilliseconds(50);
    EXPECT_EQ(producer.returned.load(), 0) << "a stale request or quit ended the post";
    EXPECT_EQ(RequestBlock(&channel, nextFrame), 16);
    EXPECT_TRUE(HoldsBlock(channel, 1, 16));
    EXPECT_EQ(RequestBlock(&channel, nextFrame), 0);
    JoinThread(thread);
    EXPECT_EQ(producer.results[0], 0);
    EXPECT_EQ(producer.results[1], 0);
}

} // namespace
