// Bars as positions: --from-bar and --to-bar turned into the start and end of a score's PCM,
// from the frames where the compiler places each bar as written (through libtrv).
#include <trv/trv.h>

#include <algorithm>

#include "player.h"

bool FindBarRange(const std::string& path, uint32_t fromBar, uint32_t toBar, BarRange* range,
                  std::string* reason) {
    trv_song* song = trv_song_open_file(path.c_str(), nullptr);
    if (song == nullptr) {
        *reason = doesNotPlayReason;
        return false;
    }
    trv_summary summary{};
    trv_song_summary(song, &summary);
    uint64_t start = 0;
    uint64_t end = 0;
    bool found = true;
    if (fromBar != 0) {
        found = trv_song_bar_frames(song, fromBar, &start, &end) != 0;
        range->startFrame = start;
        range->startMs =
            static_cast<int32_t>(std::min<uint64_t>(MillisecondsAtFrame(start), INT32_MAX));
    }
    if (toBar != 0 && found) {
        found = trv_song_bar_frames(song, toBar, &start, &end) != 0;
        range->endFrame = end;
    }
    trv_song_free(song);
    if (!found) {
        *reason = "has " + std::to_string(summary.bars) + (summary.bars == 1 ? " bar" : " bars") +
                  " as written; there is no bar " + std::to_string(std::max(fromBar, toBar));
    }
    return found;
}
