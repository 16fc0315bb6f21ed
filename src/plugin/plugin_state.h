// The plug-in's module-wide state: the module record the host fills, the block hand-off and
// the variables of the one playback at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "plugin/handoff.h"
#include "plugin/winamp.h"

namespace trv {

// No seek asked for, or none pending.
constexpr int32_t noSeek = -1;

struct PlaybackVariables {
    char* currentFile;      // heap copy of the last compiled Play's name; nullptr = empty
    uint64_t currentLength; // PCM bytes of the last Play's Song; 0 after a failed compile
    // The decode position: the frame of the Song that the next block handed to the output
    // module starts at. Counted in frames, so the time it gives never drifts.
    std::atomic<int64_t> decodeFrames;
    int32_t paused;                    // 1 while the host has paused playback
    std::atomic<int32_t> seekRequest;  // ms SetOutputTime asked for, not yet taken; or noSeek
    std::atomic<int32_t> seekPending;  // ms GetOutputTime answers until the seek is done; or noSeek
    std::atomic<int32_t> stopRequested;  // non-zero tells the OutputThread to leave its loop
    PlatformThread* outputThread;        // the running OutputThread, or nullptr
    PlatformThread* renderThread;        // the RenderThread of the current playback
};

extern In_Module inModule; // defined with its callbacks in module.cpp
extern HandoffChannel handoffChannel;
extern PlaybackVariables playback;

} // namespace trv
