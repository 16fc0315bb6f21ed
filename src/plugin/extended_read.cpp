// Extended read: a host pulls a file's PCM through a handle of its own, with no thread and no
// hand-off. Each handle owns the state that plays its Song and shares only the loaded score,
// which never changes, with the other handles on the same file; so any number may be open at
// once, on any threads, beside playback through the module record. Every open handle is in a
// record of live handles, and a value that is not in it (closed already, or never a handle) is
// ignored, so that a host that misuses handles gets nothing instead of a crash.
#include <atomic>
#include <cstring>
#include <mutex>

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
    ReadHandle* next; // in the record of live handles
    // The open counts one, each call working on the handle one more; the last one frees it,
    // so that a close while a call runs on another thread leaves that call its state.
    int32_t pins;
    SynthState synth;
};

// The live handles. A host holds a few at a time, so a list under one lock is short to walk,
// and each getData looks it up once, however many frames it renders.
std::mutex handlesLock;
ReadHandle* firstHandle = nullptr;

ReadHandle* FindHandle(intptr_t handle) {
    for (ReadHandle* live = firstHandle; live != nullptr; live = live->next) {
        if (reinterpret_cast<intptr_t>(live) == handle) {
            return live;
        }
    }
    return nullptr;
}

void RecordHandle(ReadHandle* handle) {
    std::lock_guard<std::mutex> hold(handlesLock);
    handle->pins = 1;
    handle->next = firstHandle;
    firstHandle = handle;
}

// The live handle a value stands for, pinned for the call; nullptr for any other value.
ReadHandle* PinHandle(intptr_t handle) {
    std::lock_guard<std::mutex> hold(handlesLock);
    ReadHandle* live = FindHandle(handle);
    if (live != nullptr) {
        live->pins++;
    }
    return live;
}

void FreeHandle(ReadHandle* handle) {
    ReleaseSharedScore(handle->shared);
    FreeHeapBlock(handle);
}

void UnpinHandle(ReadHandle* handle) {
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        last = --handle->pins == 0;
    }
    if (last) {
        FreeHandle(handle);
    }
}

// Takes the handle out of the record; a value that is not a live handle changes nothing.
void ForgetHandle(intptr_t handle) {
    ReadHandle* live = nullptr;
    {
        std::lock_guard<std::mutex> hold(handlesLock);
        ReadHandle** link = &firstHandle;
        while (*link != nullptr && reinterpret_cast<intptr_t>(*link) != handle) {
            link = &(*link)->next;
        }
        live = *link;
        if (live == nullptr) {
            return;
        }
        *link = live->next;
    }
    UnpinHandle(live);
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
    RecordHandle(handle);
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
    ReadHandle* live = dest == nullptr ? nullptr : PinHandle(handle);
    if (live == nullptr) {
        return 0;
    }
    SynthState* synth = &live->synth;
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
    UnpinHandle(live);
    return bytes;
}

// ms x 44.1 frames, rounded down: every multiple of 10 ms is an exact frame. A time past the end
// puts the read at the end, where getData gives 0.
int winampGetExtendedRead_setTime(intptr_t handle, int milliseconds) {
    ReadHandle* live = milliseconds < 0 ? nullptr : PinHandle(handle);
    if (live == nullptr) {
        return 0;
    }
    uint64_t frame = static_cast<uint64_t>(milliseconds) * framesPerTenMs / 10;
    PositionSynthState(&live->synth, frame);
    UnpinHandle(live);
    return 1;
}

// A value that is no live handle (closed before, or never opened) is ignored.
void winampGetExtendedRead_close(intptr_t handle) {
    ForgetHandle(handle);
}
