// Bars as positions: --from-bar and --to-bar turned into the start and end of a score's PCM,
// from the frames where the compiler built into trvplay places each bar as written.
#include <algorithm>

#include "compiler/compiler.h"
#include "player.h"

bool FindBarRange(const std::string& path, uint32_t fromBar, uint32_t toBar, int32_t* startMs,
                  uint64_t* endFrame, std::string* reason) {
    trv::BlockArena arena;
    trv::InitArena(&arena);
    const trv::Song* song = trv::CompileScore(&arena, path.c_str());
    uint32_t bars = song == nullptr ? 0 : song->barsWritten;
    uint32_t beyond = std::max(fromBar, toBar);
    bool found = song != nullptr && beyond <= bars;
    if (song == nullptr) {
        *reason = doesNotPlayReason;
    } else if (!found) {
        *reason = "has " + std::to_string(bars) + (bars == 1 ? " bar" : " bars") +
                  " as written; there is no bar " + std::to_string(beyond);
    } else {
        if (fromBar != 0) {
            uint64_t start = song->barFrames[2 * (fromBar - 1)];
            *startMs = static_cast<int32_t>(std::min<uint64_t>(MillisecondsAtFrame(start),
                                                               INT32_MAX));
        }
        if (toBar != 0) {
            *endFrame = song->barFrames[2 * (toBar - 1) + 1];
        }
    }
    trv::ReleaseAll(&arena);
    return found;
}
