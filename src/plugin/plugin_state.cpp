// The module-wide hand-off and playback variables, as the library starts, and the current
// file's length.
#include "plugin/plugin_state.h"

namespace trv {

HandoffChannel handoffChannel;
PlaybackVariables playback = {{}, {{}, nullptr, 0}, {0}, {0}, {noSeek}, {noSeek}, {0}, nullptr, nullptr};

uint64_t CurrentLength() {
    std::lock_guard<std::mutex> guard(playback.current.lock);
    return playback.current.length;
}

} // namespace trv
