// Playback control: Play compiles the score and starts the RenderThread and the OutputThread;
// Stop ends them and closes the output; the small callbacks pass the host's wishes through.
#include "plugin/playback.h"

#include <algorithm>
#include <cstring>

#include "plugin/lengths.h"
#include "plugin/output_thread.h"
#include "plugin/plugin_state.h"
#include "plugin/score_load.h"

namespace trv {

namespace {

// The record one playback's RenderThread owns: the loaded score and the state that plays it.
struct PlayState {
    LoadedScore score;
    SynthState synth;
};

void ReleaseState(PlayState* state) {
    ReleaseScore(&state->score);
    FreeHeapBlock(state);
}

// Keeps the ring ahead of the OutputThread until it quits, then hands the record back. A seek
// puts the state at its frame, and the blocks go on from there. After the end of the Song it
// waits for a seek back into it, or the quit.
uint32_t RunRenderThread(void* argument) {
    PlayState* state = static_cast<PlayState*>(argument);
    int64_t fromFrame = nextFrame;
    while (TakeRequest(&handoffChannel, &fromFrame)) {
        if (fromFrame != nextFrame) {
            PositionSynthState(&state->synth, static_cast<uint64_t>(fromFrame));
        }
        uint32_t frames = RenderFrames(&state->synth, NextRingBlock(&handoffChannel), blockFrames);
        PublishBlock(&handoffChannel, static_cast<int32_t>(frames) * bytesPerFrame);
    }
    ReleaseState(state);
    return 0;
}

// The current file becomes name and length together; the name replaced is freed outside the lock.
void SetCurrentFile(char* name, uint64_t length) {
    char* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(playback.current.lock);
        if (name != nullptr) {
            replaced = playback.current.name;
            playback.current.name = name;
        }
        playback.current.length = length;
    }
    FreeHeapBlock(replaced);
}

// The whole name is kept, however long; nullptr when no copy could be made.
char* CopyName(const char* fileName) {
    size_t size = std::strlen(fileName) + 1;
    char* copy = static_cast<char*>(AllocateHeapBlock(size, false));
    if (copy != nullptr) {
        std::memcpy(copy, fileName, size);
    }
    return copy;
}

// Undoes Open and SAVSAInit; a host that filled in neither is not called.
void CloseOutput() {
    if (inModule.outMod != nullptr) {
        inModule.outMod->Close();
    }
    if (inModule.SAVSADeInit != nullptr) {
        inModule.SAVSADeInit();
    }
}

// Starts the RenderThread on the state record and then the OutputThread; true when both run.
// On failure everything is handed back: the record released, no thread left running.
bool StartPlaybackThreads(PlayState* state) {
    playback.renderThread = StartThread(RunRenderThread, state);
    if (playback.renderThread == nullptr) {
        ReleaseState(state);
        return false;
    }
    RaiseThreadPriority(playback.renderThread);
    playback.outputThread = StartThread(OutputThread, &playback.stopRequested);
    if (playback.outputThread == nullptr) {
        // The RenderThread releases the record once it sees the quit.
        SignalQuit(&handoffChannel);
        JoinThread(playback.renderThread);
        playback.renderThread = nullptr;
        return false;
    }
    return true;
}

// Opens the output and tells the host's stages the fixed format; false when Open failed.
bool OpenOutput() {
    int32_t latency = inModule.outMod->Open(sampleRate, channelCount, bitsPerSample, -1, -1);
    if (latency < 0) {
        return false;
    }
    inModule.SetInfo(kilobitsPerSecond, sampleRate / 1000, channelCount, 1);
    inModule.SAVSAInit(latency, sampleRate);
    inModule.VSASetInfo(sampleRate, channelCount);
    inModule.outMod->SetVolume(-666);
    return true;
}

// Ends the threads of a running playback and closes the output; with control held.
void StopPlayback() {
    if (playback.outputThread != nullptr) {
        playback.stopRequested = 1;
        JoinThread(playback.outputThread);
        playback.outputThread = nullptr;
    }
    // A seek that no thread took any more is forgotten with its playback.
    playback.seekRequest = noSeek;
    playback.seekPending = noSeek;
    CloseOutput();
}

// What a host must have done before Play: Init made the events, and the output module and the
// stages are filled in.
bool HostIsReady() {
    return handoffChannel.requestEvent != nullptr && handoffChannel.quitEvent != nullptr &&
           handoffChannel.readyEvent != nullptr && inModule.outMod != nullptr &&
           inModule.SAVSAInit != nullptr && inModule.SAVSADeInit != nullptr &&
           inModule.SetInfo != nullptr && inModule.VSASetInfo != nullptr;
}

// With control held. The current file changes only once the output is open, so that a Play
// that fails anywhere keeps the earlier name but not its length.
int32_t StartPlayback(const char* fileName) {
    if (playback.outputThread != nullptr) {
        StopPlayback();
    }
    PlayState* state = fileName == nullptr || !HostIsReady()
                           ? nullptr
                           : static_cast<PlayState*>(AllocateHeapBlock(sizeof(PlayState), false));
    if (state == nullptr) {
        SetCurrentFile(nullptr, 0);
        return 1;
    }
    uint64_t length = LoadScore(&state->score, fileName, true);
    char* name = length == 0 ? nullptr : CopyName(fileName);
    if (name == nullptr) {
        SetCurrentFile(nullptr, 0);
        ReleaseState(state);
        return 1;
    }
    StartSynthState(&state->synth, state->score.song, state->score.tables);
    playback.paused = 0;
    playback.decodeFrames = 0;
    playback.seekRequest = noSeek;
    playback.seekPending = noSeek;
    if (!OpenOutput()) {
        FreeHeapBlock(name);
        SetCurrentFile(nullptr, 0);
        ReleaseState(state);
        return 1;
    }
    SetCurrentFile(name, length);
    ResetHandoffEvents(&handoffChannel);
    playback.stopRequested = 0;
    if (!StartPlaybackThreads(state)) {
        SetCurrentFile(nullptr, 0);
        CloseOutput();
        return 1;
    }
    return 0;
}

} // namespace

// A host that plays again without stopping first gets the Stop it skipped: two playbacks
// never share the channel.
int32_t Play(const char* fileName) {
    std::lock_guard<std::mutex> hold(playback.control);
    return StartPlayback(fileName);
}

void QuitPlayback() {
    std::lock_guard<std::mutex> hold(playback.control);
    if (playback.outputThread != nullptr) {
        StopPlayback();
    }
}

void Pause() {
    playback.paused = 1;
    inModule.outMod->Pause(1);
}

void UnPause() {
    playback.paused = 0;
    inModule.outMod->Pause(0);
}

int32_t IsPaused() {
    return playback.paused;
}

// The OutputThread ends the RenderThread before it ends itself, so after the join both are gone.
void Stop() {
    std::lock_guard<std::mutex> hold(playback.control);
    StopPlayback();
}

int32_t GetLength() {
    return LengthInMilliseconds(CurrentLength());
}

// While a seek is pending, its target (within the Song), so that the seek bar stays where the
// user put it. Otherwise the decode position less whatever still waits in the output module's
// buffer; the sum wraps as 32-bit arithmetic does.
int32_t GetOutputTime() {
    int32_t pending = playback.seekPending.load();
    if (pending != noSeek) {
        return std::min(pending, GetLength());
    }
    uint32_t written = static_cast<uint32_t>(inModule.outMod->GetWrittenTime());
    uint32_t position = static_cast<uint32_t>(MillisecondsAtFrame(playback.decodeFrames.load()));
    uint32_t played = static_cast<uint32_t>(inModule.outMod->GetOutputTime());
    return static_cast<int32_t>(position + (played - written));
}

// The OutputThread takes the request at the start of its next pass; a later request replaces
// one not yet taken. A time before the start is the start.
void SetOutputTime(int32_t timeMs) {
    int32_t target = timeMs < 0 ? 0 : timeMs;
    playback.seekPending = target;
    playback.seekRequest = target;
}

void SetVolume(int32_t volume) {
    inModule.outMod->SetVolume(volume);
}

void SetPan(int32_t pan) {
    inModule.outMod->SetPan(pan);
}

} // namespace trv
