// Extended read: a host pulls a file's PCM through a handle of its own, with no thread and no
// hand-off. Each handle owns its loaded score and the state that plays it, so any number may
// be open at once, on any threads, beside playback through the module record.
#include <atomic>
#include <cstring>

#include "plugin/score_load.h"
#include "plugin/winamp.h"

namespace trv {

namespace {

// Frames rendered between two looks at the killswitch: 23 ms of sound. Rendering in pieces this
// small also keeps the mixing within the first-level cache, which makes it markedly faster.
constexpr uint32_t killswitchFrames = 1024;
constexpr int unknownSize = -1;

struct ReadHandle {
    LoadedScore score;
    SynthState synth;
};

ReadHandle* HandleOf(intptr_t handle) {
    return reinterpret_cast<ReadHandle*>(handle);
}

// The host sets the flag from its own thread while getData runs.
bool Killed(int* killswitch) {
    return killswitch != nullptr && std::atomic_ref<int>(*killswitch).load(std::memory_order_relaxed) != 0;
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

// Loads the opened file (which the load closes) into a new handle; 0 when it cannot be decoded.
intptr_t OpenHandle(PlatformFile* file, int* size, int* bps, int* nch, int* srate) {
    if (file == nullptr) {
        return 0;
    }
    ReadHandle* handle = static_cast<ReadHandle*>(AllocateHeapBlock(sizeof(ReadHandle), false));
    if (handle == nullptr) {
        CloseReadFile(file);
        return 0;
    }
    uint64_t bytes = LoadOpenedScore(&handle->score, file, true);
    if (bytes == 0) {
        FreeHeapBlock(handle);
        return 0;
    }
    StartSynthState(&handle->synth, handle->score.song, handle->score.tables);
    ReportFormat(bytes, size, bps, nch, srate);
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
    return fileName == nullptr ? 0 : OpenHandle(OpenFileForReading(fileName), size, bps, nch, srate);
}

intptr_t winampGetExtendedRead_openW(const wchar_t* fileName, int* size, int* bps, int* nch,
                                     int* srate) {
    return fileName == nullptr ? 0
                               : OpenHandle(OpenFileForReadingWide(fileName), size, bps, nch, srate);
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
    ReleaseScore(&HandleOf(handle)->score);
    FreeHeapBlock(HandleOf(handle));
}
