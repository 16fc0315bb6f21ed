// Extended read: a host pulls a file's PCM through a handle of its own, with no thread and no
// hand-off. Each handle owns the state that plays its Song and shares only the loaded score,
// which never changes, with the other handles on the same file; so any number may be open at
// once, on any threads, beside playback through the module record.
#include <atomic>
#include <cstring>

#include "plugin/shared_scores.h"
#include "plugin/winamp.h"

namespace trv {

namespace {

// Frames rendered between two looks at the killswitch: 23 ms of sound. Rendering in pieces this
// small also keeps the mixing within the first-level cache, which makes it markedly faster.
constexpr uint32_t killswitchFrames = 1024;
constexpr int unknownSize = -1;
// A handle's block ends in this much unused room, so that the states of handles opened one
// after another, which the heap may place side by side, never share a cache line while their
// threads render at once.
constexpr size_t cacheLineBytes = 64;

struct ReadHandle {
    SharedScore* shared;
    SynthState synth;
};

ReadHandle* HandleOf(intptr_t handle) {
    return reinterpret_cast<ReadHandle*>(handle);
}

// The host sets the flag from its own thread while getData runs.
bool Killed(int* killswitch) {
    return killswitch != nullptr &&
           std::atomic_ref<int>(*killswitch).load(std::memory_order_relaxed) != 0;
}

void ReportFormat(uint64_t bytes, int* size, int* bps, int* nch, int* srate) {
    if (size != nullptr) {
        *size = bytes > INT32_MAX ? unknownSize : static_cast<int>(bytes);
    }
    if (bps != nullptr) {
        *bps = bitsPerSample;
    }
    if (nch != nullptr) {
        *nch = channelCount;
    }
    if (srate != nullptr) {
        *srate = sampleRate;
    }
}

// A new handle on the opened file's score (the file is closed here); 0 when it cannot be
// decoded. name is what the shared score is known by.
intptr_t OpenHandle(PlatformFile* file, const char* name, bool wideName, int* size, int* bps,
                    int* nch, int* srate) {
    if (file == nullptr) {
        return 0;
    }
    ReadHandle* handle =
        static_cast<ReadHandle*>(AllocateHeapBlock(sizeof(ReadHandle) + cacheLineBytes, false));
    if (handle == nullptr) {
        CloseReadFile(file);
        return 0;
    }
    handle->shared = AcquireScore(file, name, wideName);
    if (handle->shared == nullptr) {
        FreeHeapBlock(handle);
        return 0;
    }
    const LoadedScore& score = handle->shared->score;
    StartSynthState(&handle->synth, score.song, score.tables);
    ReportFormat(handle->shared->bytes, size, bps, nch, srate);
    return reinterpret_cast<intptr_t>(handle);
}

// A destination that is not aligned for 16-bit samples is filled through an aligned buffer.
uint32_t RenderChunk(SynthState* synth, char* dest, uint32_t frames) {
    if (reinterpret_cast<uintptr_t>(dest) % alignof(int16_t) == 0) {
        return RenderFrames(synth, reinterpret_cast<int16_t*>(dest), frames);
    }
    int16_t buffer[killswitchFrames * channelCount];
    uint32_t rendered = RenderFrames(synth, buffer, frames);
    std::memcpy(dest, buffer, rendered * bytesPerFrame);
    return rendered;
}

} // namespace

} // namespace trv

using namespace trv;

intptr_t winampGetExtendedRead_open(const char* fileName, int* size, int* bps, int* nch,
                                    int* srate) {
    if (fileName == nullptr) {
        return 0;
    }
    return OpenHandle(OpenFileForReading(fileName), fileName, false, size, bps, nch, srate);
}

intptr_t winampGetExtendedRead_openW(const wchar_t* fileName, int* size, int* bps, int* nch,
                                     int* srate) {
    char* name = fileName == nullptr ? nullptr : CopyWideAsUtf8(fileName);
    if (name == nullptr) {
        return 0;
    }
    intptr_t handle =
        OpenHandle(OpenFileForReadingWide(fileName), name, true, size, bps, nch, srate);
    FreeHeapBlock(name);
    return handle;
}

// Whole frames only: a len that is not a multiple of 4 leaves its last bytes unwritten.
size_t winampGetExtendedRead_getData(intptr_t handle, char* dest, size_t len, int* killswitch) {
    if (handle == 0 || dest == nullptr) {
        return 0;
    }
    SynthState* synth = &HandleOf(handle)->synth;
    size_t framesLeft = len / bytesPerFrame;
    size_t bytes = 0;
    while (framesLeft > 0 && !Killed(killswitch)) {
        uint32_t chunk = framesLeft < killswitchFrames ? static_cast<uint32_t>(framesLeft)
                                                       : killswitchFrames;
        uint32_t rendered = RenderChunk(synth, dest + bytes, chunk);
        bytes += rendered * bytesPerFrame;
        framesLeft -= rendered;
        if (rendered < chunk) {
            break; // the Song has ended
        }
    }
    return bytes;
}

// ms x 44.1 frames, rounded down: every multiple of 10 ms is an exact frame. A time past the end
// puts the read at the end, where getData gives 0.
int winampGetExtendedRead_setTime(intptr_t handle, int milliseconds) {
    if (handle == 0 || milliseconds < 0) {
        return 0;
    }
    uint64_t frame = static_cast<uint64_t>(milliseconds) * framesPerTenMs / 10;
    PositionSynthState(&HandleOf(handle)->synth, frame);
    return 1;
}

void winampGetExtendedRead_close(intptr_t handle) {
    if (handle == 0) {
        return;
    }
    ReleaseSharedScore(HandleOf(handle)->shared);
    FreeHeapBlock(HandleOf(handle));
}
