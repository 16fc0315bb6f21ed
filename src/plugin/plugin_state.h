// The plug-in's module-wide state: the module record the host fills, the block hand-off and
// the variables of the one playback at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "plugin/handoff.h"
#include "plugin/winamp.h"

namespace trv {

// No seek asked for, or none pending.
constexpr int32_t noSeek = -1;

// The file of the last Play. Hosts ask about it from their playlist thread while the main thread
// plays, so it is changed (by Play) and read (for the current file's information, GetLength and
// the OutputThread's start) under its lock only, name and length together.
struct CurrentFile {
    std::mutex lock;
    char* name;      // heap copy of the last compiled Play's name; nullptr = empty
    uint64_t length; // PCM bytes of the last Play's Song; 0 after a failed compile
};

// Besides the current file, paused may be read from any thread; every other variable belongs
// to the host's one calling thread and the OutputThread, as the atomics say. A host that calls
// Play, Stop or Quit from two threads at once is served one call after the other: control is
// held through each of them.
struct PlaybackVariables {
    std::mutex control;
    CurrentFile current;
    // The decode position: the frame of the Song that the next block handed to the output
    // module starts at. Counted in frames, so the time it gives never drifts.
    std::atomic<int64_t> decodeFrames;
    std::atomic<int32_t> paused;       // 1 while the host has paused playback
    std::atomic<int32_t> seekRequest;  // ms SetOutputTime asked for, not yet taken; or noSeek
    std::atomic<int32_t> seekPending;  // ms GetOutputTime answers until the seek is done; or noSeek
    std::atomic<int32_t> stopRequested;  // non-zero tells the OutputThread to leave its loop
    PlatformThread* outputThread;        // the running OutputThread, or nullptr
    PlatformThread* renderThread;        // the RenderThread of the current playback
};

extern In_Module inModule; // defined with its callbacks in module.cpp
extern HandoffChannel handoffChannel;
extern PlaybackVariables playback;

// The current file's length in bytes of PCM, read under its lock.
uint64_t CurrentLength();

} // namespace trv
