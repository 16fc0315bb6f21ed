// The HandoffChannel: carries PCM blocks one at a time, on request, from the RenderThread to the
// OutputThread, and carries the OutputThread's order to quit back.
#pragma once

#include <cstdint>

#include "arrangement/constants.h"
#include "platform/platform.h"

namespace trv {

// Twice a full block: the host's DSP stage works on a block in place and may double it.
constexpr int32_t handoffBufferBytes = 2 * blockBytes;

// A request for the block that follows the last one delivered.
constexpr int64_t nextFrame = -1;

// The events also pass ownership of blockBuffer and blockLength: the producer writes them only
// between taking a request and setting readyEvent, the consumer reads them only between taking
// readyEvent and its next request. requestFrame goes the other way: the consumer writes it
// before it sets requestEvent, the producer reads it after taking the request.
struct HandoffChannel {
    PlatformEvent* requestEvent; // set by the consumer for every block it wants
    PlatformEvent* quitEvent;    // set by the consumer when it leaves its loop
    PlatformEvent* readyEvent;   // set by the producer when blockBuffer holds the block asked for
    int16_t blockBuffer[handoffBufferBytes / 2];
    int32_t blockLength;  // bytes that the last post placed in blockBuffer
    int64_t requestFrame; // the frame of the Song the block asked for starts at, or nextFrame
    bool requestTimedOut; // the consumer's own: a request went unanswered, so none may follow
};

// Creates the three events, unsignalled, in the order request, quit, ready. They are never
// destroyed: they live as long as the loaded module.
void CreateHandoffEvents(HandoffChannel* channel);

// Clears whatever an earlier playback left set, in the order request, quit, ready, and the
// time-out. Runs before either playback thread exists.
void ResetHandoffEvents(HandoffChannel* channel);

// The producer's wait, with no time limit, for a request or quit: true on a request, with the
// frame that the block must start at in *fromFrame (nextFrame: where the last one ended);
// false on quit. A request wins over a quit that is also set, which then stays set.
bool TakeRequest(HandoffChannel* channel, int64_t* fromFrame);

// The producer's answer to the request it took: copies byteCount bytes (at most 2304, a
// multiple of 4; 0 at the end of the Song) into blockBuffer, stores byteCount and sets
// readyEvent.
void AnswerRequest(HandoffChannel* channel, const int16_t* samples, int32_t byteCount);

// The consumer's request for the block that starts at fromFrame (nextFrame: the one after the
// last); waits at most 1000 ms for it. Returns the bytes now in blockBuffer, or 0 when the
// producer did not answer in time, which also sets requestTimedOut: the producer may still
// take that request, so the consumer asks nothing more.
int32_t RequestBlock(HandoffChannel* channel, int64_t fromFrame);

// The consumer's quit: the producer stops at its next wait. The consumer then joins the
// producer's thread.
void SignalQuit(HandoffChannel* channel);

} // namespace trv
