// The OutputThread: the consumer side of playback.
#pragma once

#include <cstdint>

namespace trv {

// Feeds the host's output module from the hand-off until the Song has played or a stop is
// asked for, then ends the RenderThread. The argument is &playback.stopRequested. Returns 0.
uint32_t OutputThread(void* stopRequested);

} // namespace trv
