// The HandoffChannel's operations: the producer's post, the consumer's request and quit, and
// the creation and reset of its events.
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
}

void ResetHandoffEvents(HandoffChannel* channel) {
    UnsignalEvent(channel->requestEvent);
    UnsignalEvent(channel->quitEvent);
    UnsignalEvent(channel->readyEvent);
}

int32_t PostBlock(void* sink, const int16_t* samples, int32_t byteCount) {
    HandoffChannel* channel = static_cast<HandoffChannel*>(sink);
    if (WaitForEitherEvent(channel->requestEvent, channel->quitEvent) != 0) {
        return 1;
    }
    // The final empty post may come without samples at all.
    if (byteCount > 0) {
        std::memcpy(channel->blockBuffer, samples, static_cast<size_t>(byteCount));
    }
    channel->blockLength = byteCount;
    SignalEvent(channel->readyEvent);
    return 0;
}

int32_t RequestBlock(HandoffChannel* channel) {
    SignalEvent(channel->requestEvent);
    if (!WaitForEvent(channel->readyEvent, requestTimeoutMs)) {
        return 0;
    }
    return channel->blockLength;
}

void SignalQuit(HandoffChannel* channel) {
    SignalEvent(channel->quitEvent);
}

} // namespace trv
