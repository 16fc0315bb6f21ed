// Playback control: the operations behind the module record's callbacks of the same names.
// Play compiles the score and starts the RenderThread and the OutputThread; Stop ends them.
#pragma once

#include <cstdint>

namespace trv {

int32_t Play(const char* fileName);
// Ends a playback the host left running, so that no thread outlives the library.
void QuitPlayback();
void Pause();
void UnPause();
int32_t IsPaused();
void Stop();
int32_t GetLength();
int32_t GetOutputTime();
void SetOutputTime(int32_t timeMs);
void SetVolume(int32_t volume);
void SetPan(int32_t pan);

} // namespace trv
