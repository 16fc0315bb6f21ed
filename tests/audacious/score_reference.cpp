// What libtrv itself says of a score, for the Audacious tests to hold the player's output and
// playlist against: the raw PCM from a time on, the length, the summary, or the error.
// Usage: score_reference pcm SCORE FROM_MS | length SCORE | describe SCORE | error SCORE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <trv/trv.h>

namespace {

constexpr size_t kBlockFrames = 4096;

struct SongDeleter {
    void operator()(trv_song* song) const { trv_song_free(song); }
};
struct PlayerDeleter {
    void operator()(trv_player* player) const { trv_player_free(player); }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: score_reference pcm SCORE FROM_MS | length SCORE | describe SCORE | "
                 "error SCORE\n");
    return 2;
}

// The raw PCM from frame floor(from_ms x 44.1), as the plug-in seeks.
int WritePcm(const trv_song* song, uint64_t from_ms) {
    std::unique_ptr<trv_player, PlayerDeleter> player(trv_player_new(song));
    if (!player) {
        return 1;
    }
    trv_player_seek(player.get(), from_ms * (TRV_SAMPLE_RATE / 100) / 10);
    std::vector<int16_t> block(kBlockFrames * TRV_CHANNELS);
    size_t frames;
    while ((frames = trv_player_read(player.get(), block.data(), kBlockFrames)) > 0) {
        if (std::fwrite(block.data(), sizeof(int16_t) * TRV_CHANNELS, frames, stdout) != frames) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int WriteDescription(const trv_song* song) {
    std::string text(trv_song_describe(song, nullptr, 0), '\0');
    trv_song_describe(song, text.data(), text.size() + 1);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    trv_diagnostic error{};
    std::unique_ptr<trv_song, SongDeleter> song(trv_song_open_file(argv[2], &error));
    if (command == "error") {
        if (song) {
            return 1;
        }
        std::printf("%u:%u: %s\n", static_cast<unsigned>(error.line),
                    static_cast<unsigned>(error.column), error.message);
        return 0;
    }
    if (!song) {
        std::fprintf(stderr, "score_reference: %s: %s\n", argv[2], error.message);
        return 1;
    }
    if (command == "pcm" && argc == 4) {
        return WritePcm(song.get(), std::strtoull(argv[3], nullptr, 10));
    }
    if (command == "length" && argc == 3) {
        std::printf("%d\n", static_cast<int>(trv_song_length_ms(song.get())));
        return 0;
    }
    if (command == "describe" && argc == 3) {
        return WriteDescription(song.get());
    }
    return Usage();
}
