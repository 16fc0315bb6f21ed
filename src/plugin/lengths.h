// Song lengths and times as the host counts them, and the frames they stand for.
#pragma once

#include <cstdint>

namespace trv {

// floor(floor(bytes / 4) x 10 / 441), exact, clamped to the largest int32_t.
int32_t LengthInMilliseconds(uint64_t bytes);

// The frame that ms milliseconds (not negative) start at: floor(ms x 44,100 / 1000).
int64_t FrameAtMilliseconds(int32_t ms);

// The time at a frame as the host counts it: floor(frame x 1000 / 44,100) ms, clamped to the
// largest int32_t.
int32_t MillisecondsAtFrame(int64_t frame);

} // namespace trv
