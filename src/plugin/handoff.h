// The HandoffChannel: carries PCM blocks one at a time, on request, from the RenderThread to the
// OutputThread, and carries the OutputThread's order to quit back.
#pragma once

#include <cstdint>

#include "arrangement/constants.h"
#include "platform/platform.h"

namespace trv {

// Twice a full block: the host's DSP stage works on a block in place and may double it.
constexpr int32_t handoffBufferBytes = 2 * blockBytes;

// The events also pass ownership of blockBuffer and blockLength: the producer writes them only
// between taking a request and setting readyEvent, the consumer reads them only between taking
// readyEvent and its next request.
struct HandoffChannel {
    PlatformEvent* requestEvent; // set by the consumer for every block it wants
    PlatformEvent* quitEvent;    // set by the consumer when it leaves its loop
    PlatformEvent* readyEvent;   // set by the producer when blockBuffer holds the block asked for
    int16_t blockBuffer[handoffBufferBytes / 2];
    int32_t blockLength; // bytes that the last post placed in blockBuffer
};

// Creates the three events, unsignalled, in the order request, quit, ready. They are never
// destroyed: they live as long as the loaded module.
void CreateHandoffEvents(HandoffChannel* channel);

// Clears whatever an earlier playback left set, in the order request, quit, ready. Runs before
// either playback thread exists.
void ResetHandoffEvents(HandoffChannel* channel);

// The producer's post, a PostBlockFunction whose sink is the channel: waits with no time limit
// for a request or quit. On a request copies byteCount bytes (at most 2304, a multiple of 4)
// into blockBuffer, stores byteCount, sets readyEvent and returns 0; on quit returns 1 with
// nothing copied. A request wins over a quit that is also set, which then stays set.
int32_t PostBlock(void* sink, const int16_t* samples, int32_t byteCount);

// The consumer's request: asks for the next block and waits at most 1000 ms for it. Returns the
// bytes now in blockBuffer, or 0 when the producer did not answer in time.
int32_t RequestBlock(HandoffChannel* channel);

// The consumer's quit: the producer stops at its next post. The consumer then joins the
// producer's thread.
void SignalQuit(HandoffChannel* channel);

} // namespace trv
