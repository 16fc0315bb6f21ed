// The HandoffChannel: carries PCM blocks from the RenderThread to the OutputThread through a
// ring of blocks that the RenderThread keeps filled ahead, and carries the OutputThread's seeks
// and its order to quit back. Either thread wakes the other only after half a ring, so a
// playback costs a few thread wake-ups a second, not two for every block.
#pragma once

#include <atomic>
#include <cstdint>

#include "arrangement/constants.h"
#include "platform/platform.h"

namespace trv {

// Twice a full block: the host's DSP stage works on a block in place and may double it.
constexpr int32_t handoffBufferBytes = 2 * blockBytes;

// Blocks the RenderThread may be ahead: 3.3 s of sound, rendered in a few milliseconds; the
// larger the ring, the rarer the wake-ups.
constexpr uint32_t ringBlocks = 256;

constexpr size_t cacheLineBytes = 64;

// A request for the block that follows the last one delivered.
constexpr int64_t nextFrame = -1;

// One block of the ring, tagged with the seek it was rendered after, so that the consumer can
// drop what was rendered before its last seek.
struct RingBlock {
    int16_t samples[blockSamples];
    int32_t byteCount; // 2304, 4 x frames for the short last block, or 0 for the end
    uint32_t seek;     // the seek count when the block was rendered
};

// The producer writes a ring block only while it is free (written - taken < ringBlocks) and
// publishes it by advancing written; the consumer reads it only while published and frees it
// by advancing taken. A seek stores its frame, then advances seekCount; the producer takes it
// at its next block. Each waiting flag says a thread waits, or is about to, on its event.
struct HandoffChannel {
    PlatformEvent* requestEvent; // wakes the producer: room in the ring, or a seek
    PlatformEvent* quitEvent;    // set by the consumer when it leaves its loop
    PlatformEvent* readyEvent;   // wakes the consumer: blocks in the ring
    RingBlock ring[ringBlocks];
    // What each thread writes lies on cache lines of its own, so that neither thread's stores
    // take the other's lines away from it.
    alignas(cacheLineBytes) std::atomic<uint32_t> written; // blocks published since the start
    std::atomic<bool> consumerWaiting; // written by both, but only around a wait
    // The producer's own.
    uint32_t producerSeek; // the seek count its blocks are rendered after
    bool producerEnded;    // the end of the Song has been published since that seek
    bool producerFresh;    // nothing has been published since that seek
    alignas(cacheLineBytes) std::atomic<uint32_t> taken; // blocks freed
    std::atomic<uint32_t> seekCount;
    std::atomic<int64_t> seekFrame; // the frame of the latest seek
    std::atomic<bool> quit;
    std::atomic<bool> producerWaiting; // written by both, but only around a wait
    // The consumer's own.
    uint32_t consumerSeek; // the seek count whose blocks it accepts
    bool consumerEnded;    // it has received the end of the Song since that seek
    bool requestTimedOut;  // a request went unanswered, so none may follow
    int32_t blockLength;   // bytes that the last request placed in blockBuffer
    int16_t blockBuffer[handoffBufferBytes / 2];
};

// Creates the three events, unsignalled, in the order request, quit, ready, and clears the
// ring. The events are never destroyed: they live as long as the loaded module.
void CreateHandoffEvents(HandoffChannel* channel);

// Clears whatever an earlier playback left: the events, in the order request, quit, ready, the
// ring, the seeks, the quit and the time-out. Runs before either playback thread exists.
void ResetHandoffEvents(HandoffChannel* channel);

// The producer's wait, with no time limit, for room in the ring, or after the end of the Song
// for a seek: true with the frame of the latest seek taken meanwhile in *fromFrame (nextFrame:
// none, go on where the last block ended), or false on quit.
bool TakeRequest(HandoffChannel* channel, int64_t* fromFrame);

// Where the producer renders the block it publishes next; valid after TakeRequest returned true.
int16_t* NextRingBlock(HandoffChannel* channel);

// Publishes the block rendered into NextRingBlock: byteCount 2304, 4 x frames for the short
// last block, 0 for the end of the Song.
void PublishBlock(HandoffChannel* channel, int32_t byteCount);

// The consumer's request for the next block, or with fromFrame for the block that starts there
// (a seek: every block rendered before it is dropped). Copies the block into blockBuffer and
// returns its bytes: 0 for the end of the Song and from then on until a seek, and 0 when the
// producer leaves it waiting for 1000 ms, which also sets requestTimedOut.
int32_t RequestBlock(HandoffChannel* channel, int64_t fromFrame);

// The consumer's quit: the producer stops at its next block. The consumer then joins the
// producer's thread.
void SignalQuit(HandoffChannel* channel);

} // namespace trv
