// The HandoffChannel's operations: the producer's wait and answer, the consumer's request and
// quit, and the creation and reset of its events.
#include "plugin/handoff.h"

#include <cstring>

namespace trv {

// How long the consumer waits for a block before it takes the Song as ended.
constexpr uint32_t requestTimeoutMs = 1000;

void CreateHandoffEvents(HandoffChannel* channel) {
    channel->requestEvent = CreateAutoResetEvent();
    channel->quitEvent = CreateAutoResetEvent();
    channel->readyEvent = CreateAutoResetEvent();
    channel->blockLength = 0;
    channel->requestFrame = nextFrame;
    channel->requestTimedOut = false;
}

void ResetHandoffEvents(HandoffChannel* channel) {
    UnsignalEvent(channel->requestEvent);
    UnsignalEvent(channel->quitEvent);
    UnsignalEvent(channel->readyEvent);
    channel->requestTimedOut = false;
}

bool TakeRequest(HandoffChannel* channel, int64_t* fromFrame) {
    if (WaitForEitherEvent(channel->requestEvent, channel->quitEvent) != 0) {
        return false;
    }
    *fromFrame = channel->requestFrame;
    return true;
}

void AnswerRequest(HandoffChannel* channel, const int16_t* samples, int32_t byteCount) {
    // The empty block that ends a Song may come without samples at all.
    if (byteCount > 0) {
        std::memcpy(channel->blockBuffer, samples, static_cast<size_t>(byteCount));
    }
    channel->blockLength = byteCount;
    SignalEvent(channel->readyEvent);
}

int32_t RequestBlock(HandoffChannel* channel, int64_t fromFrame) {
    channel->requestFrame = fromFrame;
    SignalEvent(channel->requestEvent);
    if (!WaitForEvent(channel->readyEvent, requestTimeoutMs)) {
        channel->requestTimedOut = true;
        return 0;
    }
    return channel->blockLength;
}

void SignalQuit(HandoffChannel* channel) {
    SignalEvent(channel->quitEvent);
}

} // namespace trv
