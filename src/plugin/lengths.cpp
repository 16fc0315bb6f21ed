// Song lengths in milliseconds, from the length in bytes of PCM.
#include "plugin/lengths.h"

#include "arrangement/constants.h"

namespace trv {

int32_t LengthInMilliseconds(uint64_t bytes) {
    return MillisecondsAtFrame(static_cast<int64_t>(bytes / bytesPerFrame));
}

int64_t FrameAtMilliseconds(int32_t ms) {
    return int64_t{ms} * sampleRate / 1000;
}

// Split as floor(f / 441) x 10 + floor((f mod 441) x 10 / 441) so that no product can overflow.
int32_t MillisecondsAtFrame(int64_t frame) {
    uint64_t frames = static_cast<uint64_t>(frame);
    uint64_t ms = frames / framesPerTenMs * 10 + frames % framesPerTenMs * 10 / framesPerTenMs;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

} // namespace trv
