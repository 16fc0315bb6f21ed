// The module-wide hand-off and playback variables, as the library starts.
#include "plugin/plugin_state.h"

namespace trv {

HandoffChannel handoffChannel;
PlaybackVariables playback = {nullptr, 0, {0}, 0, {noSeek}, {noSeek}, {0}, nullptr, nullptr};

} // namespace trv
