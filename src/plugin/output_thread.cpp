// The OutputThread: asks the RenderThread for a block whenever the output module has room for
// one, passes it through the host's visualisation and DSP stages into the output module, and
// tells the host when the Song has ended and everything has been played.
#include "plugin/output_thread.h"

#include <algorithm>

#include "arrangement/constants.h"
#include "plugin/plugin_state.h"

namespace trv {

namespace {

// The DSP stage may double the samples of a block, so with it active a block needs twice the room.
constexpr int32_t dspBlockBytes = 2 * blockBytes;
constexpr uint32_t noRoomSleepMs = 20;
constexpr int32_t msPerBlock = 13; // 576 frames last 13.06 ms; the position runs a little behind
constexpr int32_t noSeek = -1;

// Seeking is recorded but not acted on: playback goes on from where it is.
void TakeSeekRequest() {
    playback.seekRequest.exchange(noSeek);
}

// Draining: true once the output module has played everything and the end has been announced.
bool FinishedPlaying() {
    inModule.outMod->CanWrite();
    if (inModule.outMod->IsPlaying() != 0) {
        return false;
    }
    PostWindowMessage(inModule.hMainWindow, WM_WA_MPEG_EOF, 0, 0);
    return true;
}

// One block through the visualisation and DSP stages into the output module.
void DeliverBlock(int32_t byteCount) {
    int16_t* buffer = handoffChannel.blockBuffer;
    int32_t timeMs = playback.decodePosition.load();
    inModule.SAAddPCMData(buffer, channelCount, bitsPerSample, timeMs);
    inModule.VSAAddPCMData(buffer, channelCount, bitsPerSample, timeMs);
    playback.decodePosition.fetch_add(msPerBlock);
    if (inModule.dsp_isactive() != 0) {
        // A stage that claims more than the buffer holds must not make Write read past it.
        int32_t frames = inModule.dsp_dosamples(buffer, byteCount / bytesPerFrame, bitsPerSample,
                                                channelCount, sampleRate);
        byteCount = bytesPerFrame * std::clamp(frames, 0, handoffBufferBytes / bytesPerFrame);
    }
    inModule.outMod->Write(reinterpret_cast<char*>(buffer), byteCount);
}

// Streaming: false once RequestBlock reports the end of the Song (or the RenderThread's silence).
bool StreamBlock() {
    int32_t needed = inModule.dsp_isactive() != 0 ? dspBlockBytes : blockBytes;
    if (inModule.outMod->CanWrite() < needed) {
        SleepMilliseconds(noRoomSleepMs);
        return true;
    }
    int32_t byteCount = RequestBlock(&handoffChannel);
    if (byteCount == 0) {
        return false;
    }
    DeliverBlock(byteCount);
    return true;
}

} // namespace

// stopRequested is read only between passes, so a block received in a pass is still written.
uint32_t OutputThread(void* stopRequested) {
    std::atomic<int32_t>* stop = static_cast<std::atomic<int32_t>*>(stopRequested);
    bool done = false;
    while (stop->load() == 0) {
        TakeSeekRequest();
        if (done) {
            if (FinishedPlaying()) {
                break;
            }
        } else {
            done = !StreamBlock();
        }
    }
    // The RenderThread sees the quit at its next hand-off, releases the Song and ends.
    SignalQuit(&handoffChannel);
    JoinThread(playback.renderThread);
    playback.renderThread = nullptr;
    return 0;
}

} // namespace trv
