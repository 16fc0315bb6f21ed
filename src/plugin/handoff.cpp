// The HandoffChannel's operations: the producer's wait and publish, the consumer's request, seek
// and quit, and the creation and reset of the channel.
//
// A thread that finds nothing to do sets its waiting flag, looks once more, and only then
// waits on its event; the other thread, after it changed the ring, takes the flag back and
// sets the event only when it took it. So no wake-up is lost, and an event set after its
// waiter went on by itself costs one spare look at most.
#include "plugin/handoff.h"

#include <cstring>

namespace trv {

namespace {

// How long the consumer waits for a block before it takes the Song as ended.
constexpr uint32_t requestTimeoutMs = 1000;
// A consumer that waits for blocks is woken once half a ring is ready (or the end of the Song,
// or the first block after a seek); it looks by itself this often, so that a RenderThread that
// renders barely faster than real time still keeps the output fed.
constexpr uint32_t lookAgainMs = 20;
constexpr uint32_t halfRing = ringBlocks / 2;

uint32_t BlocksReady(const HandoffChannel* channel) {
    return channel->written.load() - channel->taken.load();
}

void WakeProducer(HandoffChannel* channel, bool urgent) {
    if (channel->producerWaiting.load() && (urgent || BlocksReady(channel) <= halfRing) &&
        channel->producerWaiting.exchange(false)) {
        SignalEvent(channel->requestEvent);
    }
}

void WakeConsumer(HandoffChannel* channel, bool urgent) {
    if (channel->consumerWaiting.load() && (urgent || BlocksReady(channel) >= halfRing) &&
        channel->consumerWaiting.exchange(false)) {
        SignalEvent(channel->readyEvent);
    }
}

// Takes the seek the consumer made last, if the producer has not taken it yet.
void TakeSeek(HandoffChannel* channel, int64_t* fromFrame) {
    uint32_t seek = channel->seekCount.load();
    if (seek != channel->producerSeek) {
        channel->producerSeek = seek;
        *fromFrame = channel->seekFrame.load();
        channel->producerEnded = false;
        channel->producerFresh = true;
    }
}

bool ProducerHasWork(const HandoffChannel* channel) {
    return channel->quit.load() || channel->seekCount.load() != channel->producerSeek ||
           (!channel->producerEnded && BlocksReady(channel) < ringBlocks);
}

// Frees ring blocks up to the first one rendered after the consumer's last seek and copies that
// one into blockBuffer; false when the ring holds no such block yet.
bool TakeBlock(HandoffChannel* channel) {
    uint32_t taken = channel->taken.load();
    while (taken != channel->written.load()) {
        const RingBlock& block = channel->ring[taken % ringBlocks];
        bool current = block.seek == channel->consumerSeek;
        if (current) {
            std::memcpy(channel->blockBuffer, block.samples, static_cast<size_t>(block.byteCount));
            channel->blockLength = block.byteCount;
            channel->consumerEnded = block.byteCount == 0;
        }
        channel->taken.store(++taken);
        WakeProducer(channel, false);
        if (current) {
            return true;
        }
    }
    return false;
}

void StartSeek(HandoffChannel* channel, int64_t frame) {
    channel->seekFrame.store(frame);
    channel->seekCount.store(++channel->consumerSeek);
    channel->consumerEnded = false;
    WakeProducer(channel, true);
}

} // namespace

void CreateHandoffEvents(HandoffChannel* channel) {
    channel->requestEvent = CreateAutoResetEvent();
    channel->quitEvent = CreateAutoResetEvent();
    channel->readyEvent = CreateAutoResetEvent();
    ResetHandoffEvents(channel);
}

void ResetHandoffEvents(HandoffChannel* channel) {
    UnsignalEvent(channel->requestEvent);
    UnsignalEvent(channel->quitEvent);
    UnsignalEvent(channel->readyEvent);
    channel->written.store(0);
    channel->taken.store(0);
    channel->seekCount.store(0);
    channel->seekFrame.store(0);
    channel->quit.store(false);
    channel->producerWaiting.store(false);
    channel->consumerWaiting.store(false);
    channel->producerSeek = 0;
    channel->producerEnded = false;
    channel->producerFresh = true;
    channel->blockLength = 0;
    channel->consumerSeek = 0;
    channel->consumerEnded = false;
    channel->requestTimedOut = false;
}

bool TakeRequest(HandoffChannel* channel, int64_t* fromFrame) {
    *fromFrame = nextFrame;
    for (;;) {
        TakeSeek(channel, fromFrame);
        if (channel->quit.load()) {
            return false;
        }
        if (!channel->producerEnded && BlocksReady(channel) < ringBlocks) {
            return true;
        }
        channel->producerWaiting.store(true);
        if (ProducerHasWork(channel)) {
            channel->producerWaiting.store(false);
            continue;
        }
        WaitForEitherEvent(channel->requestEvent, channel->quitEvent);
    }
}

int16_t* NextRingBlock(HandoffChannel* channel) {
    return channel->ring[channel->written.load() % ringBlocks].samples;
}

void PublishBlock(HandoffChannel* channel, int32_t byteCount) {
    uint32_t written = channel->written.load();
    RingBlock& block = channel->ring[written % ringBlocks];
    block.byteCount = byteCount;
    block.seek = channel->producerSeek;
    channel->written.store(written + 1);
    channel->producerEnded = byteCount == 0;
    // The first block after a seek (or the start) is awaited at once, as is the end.
    WakeConsumer(channel, channel->producerFresh || byteCount < blockBytes);
    channel->producerFresh = false;
}

int32_t RequestBlock(HandoffChannel* channel, int64_t fromFrame) {
    if (fromFrame != nextFrame) {
        StartSeek(channel, fromFrame);
    } else if (channel->consumerEnded) {
        return 0;
    }
    uint32_t waitedMs = 0;
    while (!TakeBlock(channel)) {
        if (waitedMs >= requestTimeoutMs) {
            channel->requestTimedOut = true;
            return 0;
        }
        channel->consumerWaiting.store(true);
        if (channel->taken.load() != channel->written.load()) {
            channel->consumerWaiting.store(false);
            continue;
        }
        if (!WaitForEvent(channel->readyEvent, lookAgainMs)) {
            channel->consumerWaiting.store(false);
            waitedMs += lookAgainMs;
        }
    }
    return channel->blockLength;
}

void SignalQuit(HandoffChannel* channel) {
    channel->quit.store(true);
    SignalEvent(channel->quitEvent);
}

} // namespace trv
