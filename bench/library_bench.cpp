// Benchmark of the library: reading a player in 4,096-frame calls beside the renderer's own
// loop over the same Song (each on one core, the best of several rounds taken in turns), and
// opening each example from memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each figure is the fastest of these rounds, so a pause caused by other work on the machine
// spoils one round, not the result.
constexpr int rounds = 7;
constexpr size_t callFrames = 4096;
constexpr int opensPerRound = 200;
constexpr double readTarget = 0.97;
constexpr double openTargetUs = 100.0;
constexpr const char* exampleScores[] = {"chorale", "groove", "journey", "melody", "rondo",
                                         "two-voices"};

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the renderer's samples and drops them, so the timing covers the synthesis and no output.
int32_t DiscardPost(void*, const int16_t*, int32_t) {
    return 0;
}

// The clock also covers StartSynthState, as PlayerReadOnce's covers creating its player: both runs
// pay for their own start.
double RenderSongOnce(const trv_song* song) {
    trv::SynthState state;
    Clock::time_point start = Clock::now();
    trv::StartSynthState(&state, song->song, song->tables);
    trv::RenderSong(&state, DiscardPost, nullptr);
    return Seconds(start);
}

double PlayerReadOnce(const trv_song* song) {
    // Static, so the buffer is neither on the stack nor allocated while the clock runs; calls
    // share it and must not overlap.
    static int16_t samples[callFrames * TRV_CHANNELS];
    Clock::time_point start = Clock::now();
    trv_player* player = trv_player_new(song);
    // A short read ends the loop: 10,000 frames come as 4,096, 4,096 and 1,808, while 8,192 frames
    // need a third call that returns 0.
    while (trv_player_read(player, samples, callFrames) == callFrames) {
    }
    trv_player_free(player);
    return Seconds(start);
}

void CompareReads(const char* path) {
    trv_song* song = trv_song_open_file(path, nullptr);
    if (song == nullptr) {
        std::fprintf(stderr, "library_bench: %s does not open\n", path);
        return;
    }
    double render = 1e9;
    double read = 1e9;
    // Taking turns within a round lets a change in the machine's load fall on both figures.
    for (int r = 0; r < rounds; r++) {
        render = std::min(render, RenderSongOnce(song));
        read = std::min(read, PlayerReadOnce(song));
    }
    double realTime = static_cast<double>(trv_song_frames(song)) / TRV_SAMPLE_RATE;
    // The ratio compares speeds, so the times are inverted: 10.0 ms for the loop and 10.2 ms for
    // the player give 0.980.
    std::printf("read in %zu-frame calls: %.0f x real time; the renderer's loop: %.0f x; "
                "ratio %.3f (target >= %.2f)\n",
                callFrames, realTime / read, realTime / render, render / read, readTarget);
    trv_song_free(song);
}

void TimeOpens(const std::string& examples) {
    for (const char* name : exampleScores) {
        std::string text = ReadText(examples + "/" + name + ".trv");
        double best = 1e9;
        for (int r = 0; r < rounds; r++) {
            // The text is already in memory, so no disk access is timed.
            Clock::time_point start = Clock::now();
            for (int i = 0; i < opensPerRound; i++) {
                trv_song_free(trv_song_open_memory(text.data(), text.size(), nullptr));
            }
            // The mean of one open and its free: a round of 10 ms over 200 opens gives 50 us.
            best = std::min(best, Seconds(start) / opensPerRound);
        }
        std::printf("trv_song_open_memory %-10s %8.1f us (target < %.0f us)\n", name, best * 1e6,
                    openTargetUs);
    }
}

} // namespace

// Arguments: a score for the reads (the sixteen-voice benchmark score by default).
int main(int argc, char** argv) {
    std::string score = argc > 1 ? argv[1] : TRV_SOURCE_DIR "/bench/windows/sixteen_voices.trv";
    CompareReads(score.c_str());
    TimeOpens(TRV_SOURCE_DIR "/examples");
    // The targets are only printed; a missed one does not change the exit code.
    return 0;
}
