// The Audacious input plug-in for Tarvel scores: claims .trv files, describes them for the
// playlist and plays them through libtrv.
#include <cstdint>
#include <cstring>
#include <vector>

#include <libaudcore/audstrings.h>
#include <libaudcore/plugin.h>

#include "score_source.h"
#include "score_tuple.h"

namespace trv_audacious {
namespace {

constexpr const char* kExtensions[] = {"trv", nullptr};
// The media type the system's MIME database gives .trv files, which a stream may also carry.
constexpr const char* kMimeTypes[] = {"audio/x-tarvel", nullptr};

constexpr char kAbout[] =
    "Plays Tarvel scores, the plain-text music of .trv files, with libtrv.\n\n"
    "Every score plays as 44,100 Hz 16-bit stereo; seeking lands on the exact frame.";

// Opening bytes looked at when Audacious asks whether a file is a score.
constexpr int64_t kSniffBytes = 4096;

// Frames written to Audacious at a time: small enough that stop and seek requests are seen
// within a few hundredths of a second.
constexpr size_t kBlockFrames = 1024;

constexpr uint64_t FrameAtMs(int ms) {
    // floor(ms x 44.1) in integers.
    return static_cast<uint64_t>(ms) * (TRV_SAMPLE_RATE / 100) / 10;
}

}  // namespace

class TrvInput : public InputPlugin {
public:
    static constexpr PluginInfo kInfo = {"Tarvel Score Player", "in_trv", kAbout, nullptr, 0};

    constexpr TrvInput()
        : InputPlugin(kInfo, InputInfo().with_exts(kExtensions).with_mimes(kMimeTypes)) {}

    bool is_our_file(const char* filename, VFSFile& file) override;
    bool read_tag(const char* filename, VFSFile& file, Tuple& tuple,
                  Index<char>* image) override;
    bool play(const char* filename, VFSFile& file) override;
};

// A score has no signature: a .trv file is taken when its opening bytes are text, and the
// compile in read_tag says what is wrong with one that does not play.
bool TrvInput::is_our_file(const char* filename, VFSFile& file) {
    StringBuf extension = uri_get_extension(filename);
    if (!extension || strcmp_nocase(extension, kExtensions[0]) != 0) {
        return false;
    }
    char head[kSniffBytes];
    const int64_t got = file.fread(head, 1, kSniffBytes);
    return got >= 0 && std::memchr(head, '\0', static_cast<size_t>(got)) == nullptr;
}

bool TrvInput::read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) {
    const SongPtr song = OpenScore(filename, file);
    if (!song) {
        return false;
    }
    FillTuple(filename, song.get(), tuple);
    return true;
}

bool TrvInput::play(const char* filename, VFSFile& file) {
    const SongPtr song = OpenScore(filename, file);
    if (!song) {
        return false;
    }
    const PlayerPtr player(trv_player_new(song.get()));
    if (!player) {
        return false;
    }
    set_stream_bitrate(kBitsPerSecond);
    open_audio(FMT_S16_NE, TRV_SAMPLE_RATE, TRV_CHANNELS);
    std::vector<int16_t> block(kBlockFrames * TRV_CHANNELS);
    while (!check_stop()) {
        const int seek = check_seek();
        if (seek >= 0) {
            trv_player_seek(player.get(), FrameAtMs(seek));
        }
        const size_t frames = trv_player_read(player.get(), block.data(), kBlockFrames);
        if (frames == 0) {
            break;
        }
        write_audio(block.data(), static_cast<int>(frames * TRV_CHANNELS * sizeof(int16_t)));
    }
    return true;
}

}  // namespace trv_audacious

// Audacious finds the plug-in by this name.
EXPORT trv_audacious::TrvInput aud_plugin_instance;
