// The plug-in's module-wide state and the operations behind the module record's callbacks:
// playback control, file information and the OutputThread that feeds the host's output module.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "plugin/handoff.h"
#include "plugin/winamp.h"

// One set for the whole module: at most one file plays at a time.
struct PlaybackVariables {
    char* currentFile;      // heap copy of the last compiled Play's name; nullptr = empty
    uint64_t currentLength; // PCM bytes of the last Play's Song; 0 after a failed compile
    std::atomic<int32_t> decodePosition; // ms handed to the output module in this playback
    int32_t paused;                      // 1 while the host has paused playback
    std::atomic<int32_t> seekRequest;    // last time SetOutputTime asked for; -1 = none
    std::atomic<int32_t> stopRequested;  // non-zero tells the OutputThread to leave its loop
    PlatformThread* outputThread;        // the running OutputThread, or nullptr
    PlatformThread* renderThread;        // the RenderThread of the current playback
};

extern In_Module inModule;
extern HandoffChannel handoffChannel;
extern PlaybackVariables playback;

// Playback control: the callbacks of the same names in the module record.
int32_t Play(const char* fileName);
void Pause();
void UnPause();
int32_t IsPaused();
void Stop();
int32_t GetLength();
int32_t GetOutputTime();
void SetOutputTime(int32_t timeMs);
void SetVolume(int32_t volume);
void SetPan(int32_t pan);

// File information: the title after the path's last backslash, the length from a compile.
void GetFileInfo(const char* fileName, char* title, int32_t* lengthMs);
void TitleFromPath(const char* path, char* title);
// floor(floor(bytes / 4) x 10 / 441), exact, clamped to the largest int32_t.
int32_t LengthInMilliseconds(uint64_t bytes);

// The consumer side of playback; the argument is &playback.stopRequested. Returns 0.
uint32_t OutputThread(void* stopRequested);
