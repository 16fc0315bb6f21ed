// A plain timing program for builds without Google Benchmark (the Windows one): loads each score
// with its synthesis tables and renders it into a sink that discards, and prints the figures.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plugin/score_load.h"

using namespace trv;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double outputRate = 44100.0;
constexpr int32_t defaultRounds = 5;

struct Figures {
    double loadSeconds;   // best time of one load with tables
    double renderSeconds; // best time of one render
    uint64_t frames;
};

int32_t DiscardPost(void*, const int16_t*, int32_t) {
    return 0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One load and render; false when the score does not compile.
bool TimeOnce(const char* score, Figures* figures) {
    LoadedScore loaded;
    Clock::time_point start = Clock::now();
    uint64_t bytes = LoadScore(&loaded, score, true);
    double load = SecondsSince(start);
    if (bytes == 0) {
        return false;
    }
    start = Clock::now();
    SynthState synth;
    StartSynthState(&synth, loaded.song, loaded.tables);
    RenderSong(&synth, DiscardPost, nullptr);
    ReleaseScore(&loaded);
    double render = SecondsSince(start);
    figures->frames = bytes / 4;
    if (figures->loadSeconds == 0 || load < figures->loadSeconds) {
        figures->loadSeconds = load;
    }
    if (figures->renderSeconds == 0 || render < figures->renderSeconds) {
        figures->renderSeconds = render;
    }
    return true;
}

void PrintFigures(const char* score, const Figures& figures) {
    double framesPerSecond = static_cast<double>(figures.frames) / figures.renderSeconds;
    std::printf("%-32s load+tables %8.3f ms  render %9.3f ms  %12.0f frames/s  %8.1f x real time\n",
                score, figures.loadSeconds * 1000.0, figures.renderSeconds * 1000.0,
                framesPerSecond, framesPerSecond / outputRate);
}

} // namespace

// Usage: synth_timing [-r ROUNDS] SCORE...; each figure is the best of ROUNDS runs.
int main(int argc, char** argv) {
    int32_t rounds = defaultRounds;
    int32_t first = 1;
    if (argc > 2 && argv[1][0] == '-' && argv[1][1] == 'r') {
        rounds = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || rounds < 1) {
        std::fprintf(stderr, "usage: synth_timing [-r ROUNDS] SCORE...\n");
        return 2;
    }
    int32_t status = 0;
    for (int32_t i = first; i < argc; ++i) {
        Figures figures = {0, 0, 0};
        bool loaded = true;
        for (int32_t round = 0; round < rounds && loaded; ++round) {
            loaded = TimeOnce(argv[i], &figures);
        }
        if (!loaded) {
            std::fprintf(stderr, "synth_timing: %s: does not compile\n", argv[i]);
            status = 1;
            continue;
        }
        PrintFigures(argv[i], figures);
    }
    return status;
}
