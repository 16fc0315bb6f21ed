// Rendering through the library, the default: the score is compiled once into one Song that
// every reading thread shares, each with a player of its own, which is put at any frame at
// once. So the threads of a render can only read one version of the file, however it changes
// meanwhile, and a stretch days into the Song is reached as fast as the first one.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "stretch_render.h"
#include "trv/trv.h"

namespace {

// Frames rendered between two looks at the stop flag: a few milliseconds of work.
constexpr size_t framesBetweenStops = 4096;

struct SongFree {
    void operator()(trv_song* song) const {
        trv_song_free(song);
    }
};
using SongHandle = std::unique_ptr<trv_song, SongFree>;

class PlayerReader : public StretchReader {
public:
    PlayerReader(trv_player* player, uint64_t startFrame) : player_(player), start_(startFrame) {}
    ~PlayerReader() override {
        trv_player_free(player_);
    }
    PlayerReader(const PlayerReader&) = delete;
    PlayerReader& operator=(const PlayerReader&) = delete;

    bool Seek(uint64_t stretch) override {
        trv_player_seek(player_, start_ + stretch * stretchFrames);
        return true;
    }

    bool Read(uint8_t* buffer, uint64_t frames, int* stop) override {
        int16_t* samples = reinterpret_cast<int16_t*>(buffer);
        uint64_t done = 0;
        while (done < frames) {
            if (stop != nullptr && std::atomic_ref<int>(*stop).load(std::memory_order_relaxed)) {
                return false;
            }
            size_t want =
                static_cast<size_t>(std::min<uint64_t>(frames - done, framesBetweenStops));
            size_t got = trv_player_read(player_, samples + done * pcmChannels, want);
            if (got == 0) {
                return false;
            }
            done += got;
        }
        return true;
    }

private:
    trv_player* player_;
    uint64_t start_;
};

// The score's Song; an empty handle after *error was set.
SongHandle OpenSong(const ScoreFile& score, std::string* error) {
    trv_diagnostic diagnostic;
    SongHandle song(trv_song_open_file(score.path.c_str(), &diagnostic));
    if (song == nullptr) {
        *error = diagnostic.code == TRV_ERROR_OUT_OF_MEMORY ? outOfMemoryReason : doesNotPlayReason;
    }
    return song;
}

} // namespace

bool SongFramesOf(const ScoreFile& score, uint64_t* frames, std::string* error) {
    SongHandle song = OpenSong(score, error);
    *frames = trv_song_frames(song.get());
    return song != nullptr;
}

bool RenderThroughLibrary(const RenderJob& job, std::string* errorFile, std::string* error) {
    SongHandle song = OpenSong(*job.score, error);
    if (song == nullptr) {
        *errorFile = job.score->name;
        return false;
    }
    uint64_t startFrame = job.startFrame;
    uint64_t endFrame = std::min(trv_song_frames(song.get()), job.endFrame);
    uint64_t frames = endFrame > startFrame ? endFrame - startFrame : 0;
    uint64_t jobs = std::clamp<uint64_t>((frames + stretchFrames - 1) / stretchFrames, 1, job.jobs);
    std::vector<std::unique_ptr<PlayerReader>> readers;
    while (readers.size() < jobs) {
        trv_player* player = trv_player_new(song.get());
        if (player == nullptr) {
            return FailRender(errorFile, error, job.score->name, outOfMemoryReason);
        }
        readers.push_back(std::make_unique<PlayerReader>(player, startFrame));
    }
    std::vector<StretchReader*> places;
    for (const std::unique_ptr<PlayerReader>& reader : readers) {
        places.push_back(reader.get());
    }
    return WriteJobOutput(places, job, startFrame, frames, errorFile, error);
}
