// Reads a score through Audacious's VFS and compiles it with libtrv; a score that cannot be
// read or compiled is logged with the place and the reason.
#ifndef TRV_AUDACIOUS_SCORE_SOURCE_H
#define TRV_AUDACIOUS_SCORE_SOURCE_H

#include <memory>
#include <string>

#include <libaudcore/vfs.h>
#include <trv/trv.h>

namespace trv_audacious {

struct SongDeleter {
    void operator()(trv_song* song) const { trv_song_free(song); }
};
struct PlayerDeleter {
    void operator()(trv_player* player) const { trv_player_free(player); }
};
using SongPtr = std::unique_ptr<trv_song, SongDeleter>;
using PlayerPtr = std::unique_ptr<trv_player, PlayerDeleter>;

// A local path for a file:// URI, the decoded URI for other transports.
std::string LocalName(const char* uri);

// The whole of file, compiled; null after an AUDERR line naming the file and saying where and
// why it does not play. uri names the file in the log.
SongPtr OpenScore(const char* uri, VFSFile& file);

}  // namespace trv_audacious

#endif
