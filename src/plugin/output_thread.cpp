// The OutputThread: asks the RenderThread for a block whenever the output module has room for
// one, passes it through the host's visualisation and DSP stages into the output module, and
// tells the host when the Song has ended (or the output failed) and everything has been played.
#include "plugin/output_thread.h"

#include <algorithm>

#include "arrangement/constants.h"
#include "plugin/lengths.h"
#include "plugin/plugin_state.h"

namespace trv {

namespace {

// The DSP stage may double the samples of a block, so with it active a block needs twice the room.
constexpr int32_t dspBlockBytes = 2 * blockBytes;
constexpr uint32_t noRoomSleepMs = 20;
constexpr uint32_t drainPollMs = 10; // between polls of an output module that still plays

// The OutputThread's own view of the stream.
struct Stream {
    int64_t songFrames;   // frames the Song lasts
    int64_t requestFrame; // where the next block asked for starts: a seek's frame, or nextFrame
    bool done;            // the Song has been received to its end
};

// A pending seek: the output module drops what it holds and restarts its clock at the target,
// the decode position restarts there, and the next request asks the RenderThread for the block
// that starts there, which it renders anew. A target past the end is the end. A RenderThread
// that did not answer cannot be asked again, so then the Song stays ended.
void TakeSeekRequest(Stream* stream) {
    int32_t targetMs = playback.seekRequest.exchange(noSeek);
    if (targetMs == noSeek) {
        return;
    }
    if (!handoffChannel.requestTimedOut) {
        int64_t frame = std::min(FrameAtMilliseconds(targetMs), stream->songFrames);
        inModule.outMod->Flush(std::min(targetMs, MillisecondsAtFrame(stream->songFrames)));
        playback.decodeFrames = frame;
        stream->requestFrame = frame;
        stream->done = false;
    }
    // A request that came meanwhile stays pending until it is taken in turn.
    playback.seekPending.compare_exchange_strong(targetMs, noSeek);
}

// Draining: true once the output module has played everything and the end has been announced.
// While it plays, the next poll waits a little, so that draining costs no processor time.
bool FinishedPlaying() {
    inModule.outMod->CanWrite();
    if (inModule.outMod->IsPlaying() != 0) {
        SleepMilliseconds(drainPollMs);
        return false;
    }
    PostWindowMessage(inModule.hMainWindow, WM_WA_MPEG_EOF, 0, 0);
    return true;
}

// One block through the visualisation and DSP stages into the output module; the stages get
// the time of the block's first frame. False when the output module could not take it.
bool DeliverBlock(int32_t byteCount) {
    int16_t* buffer = handoffChannel.blockBuffer;
    int32_t timeMs = MillisecondsAtFrame(playback.decodeFrames.load());
    inModule.SAAddPCMData(buffer, channelCount, bitsPerSample, timeMs);
    inModule.VSAAddPCMData(buffer, channelCount, bitsPerSample, timeMs);
    playback.decodeFrames.fetch_add(byteCount / bytesPerFrame);
    if (inModule.dsp_isactive() != 0) {
        // A stage that claims more than the buffer holds must not make Write read past it.
        int32_t frames = inModule.dsp_dosamples(buffer, byteCount / bytesPerFrame, bitsPerSample,
                                                channelCount, sampleRate);
        byteCount = bytesPerFrame * std::clamp(frames, 0, handoffBufferBytes / bytesPerFrame);
    }
    return inModule.outMod->Write(reinterpret_cast<char*>(buffer), byteCount) == 0;
}

// Streaming: done once RequestBlock reports the end of the Song (or the RenderThread's silence),
// and once a write has failed. Room was checked before the block was asked for, so a failed
// write is the output's own fault (a full disk, a device gone): nothing more could reach the
// listener, and the Song ends there as it would at its end.
void StreamBlock(Stream* stream) {
    int32_t needed = inModule.dsp_isactive() != 0 ? dspBlockBytes : blockBytes;
    if (inModule.outMod->CanWrite() < needed) {
        SleepMilliseconds(noRoomSleepMs);
        return;
    }
    int32_t byteCount = RequestBlock(&handoffChannel, stream->requestFrame);
    stream->requestFrame = nextFrame;
    if (byteCount == 0) {
        stream->done = true;
        return;
    }
    stream->done = !DeliverBlock(byteCount);
}

} // namespace

// stopRequested is read only between passes, so a block received in a pass is still written.
// Play set the current file's length before it started the thread.
uint32_t OutputThread(void* stopRequested) {
    std::atomic<int32_t>* stop = static_cast<std::atomic<int32_t>*>(stopRequested);
    int64_t songFrames = static_cast<int64_t>(CurrentLength() / bytesPerFrame);
    Stream stream = {songFrames, nextFrame, false};
    while (stop->load() == 0) {
        TakeSeekRequest(&stream);
        if (!stream.done) {
            StreamBlock(&stream);
        } else if (FinishedPlaying()) {
            break;
        }
    }
    // The RenderThread sees the quit at its next wait, releases the Song and ends.
    SignalQuit(&handoffChannel);
    JoinThread(playback.renderThread);
    playback.renderThread = nullptr;
    return 0;
}

} // namespace trv
