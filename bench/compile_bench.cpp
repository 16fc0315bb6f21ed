// Benchmark of compiling for the length only (LoadScore without tables, as the media player
// does for every playlist file) on generated multi-voice scores of 100 KB, 1 MB and 10 MB, and
// on dense sixteen-voice scores of 1.5 MB and 15 MB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "plugin/score_load.h"

using namespace trv;

namespace {

constexpr int64_t hundredKilobytes = 100 << 10;
constexpr int64_t oneMegabyte = 1 << 20;
constexpr int64_t tenMegabytes = 10 << 20;

// Ordinary bars: four voices of one whole note each, with durations, accidentals, downward
// notes and articulation, a level, an Instrument choice and a bar number.
constexpr const char* barTexts[] = {
    "V0Q1 3 5 8 V1I1#2 3&4 5 6 7 8 V2H-3 -5 V3L6Q3 4 5 4,M%d\r\n",
    "V0Q2 4 6 9 V1I2 3 4# 5 6& 7 8 9 V2H-2 -4 V3YBQ5 6 7 6;M%d\r\n",
    "V0Q3 5 7 A V1S1 2 3 4 I5 6 7 8 9 A V2W-1 V3Q4# 3 2 1M%d\r\n",
    "V0H1 5 V1Q3 4% 5 6 V2I-1 -2 -3 -4 -5 -6 -7 -8 V3L2Q7 6 5 4'M%d\r\n",
};
constexpr int32_t barKinds = sizeof(barTexts) / sizeof(barTexts[0]);
// Every 16 bars a directive line: tempo, key signature, steps per tick.
constexpr const char* directiveTexts[] = {"=B0 K2#\r\n", "=C0 K0#\r\n", "NQ K1&\r\n"};
constexpr int32_t directiveKinds = sizeof(directiveTexts) / sizeof(directiveTexts[0]);

std::string GenerateScore(size_t size) {
    std::string score = "/ generated score for the compile benchmark\r\nZ0\r\n";
    char bar[128];
    for (int32_t number = 1; score.size() < size; number++) {
        if (number % 16 == 0) {
            score += directiveTexts[(number / 16) % directiveKinds];
        }
        std::snprintf(bar, sizeof(bar), barTexts[number % barKinds], number);
        score += bar;
    }
    return score;
}

// A dense bar: all sixteen voices sound throughout in sixteenths, each voice after a rest of
// its own length (0 to 11 ticks), and the last five cut every note a tick short, so nearly every
// tick of the bar starts a Row; a bar line closes every bar. A fast tempo keeps the Song near
// 25 minutes for 1.5 MB.
constexpr const char* denseOffsets[16] = {"",      "X:$",    "X$",  "T:$", "X:$X$", "T$",
                                          "T:.$",  "S:$",    "T.$", "S:$X:$", "S:$X$", "",
                                          "X:$",   "X:$X$",  "T$",  "S:$"};
constexpr const char* denseDegrees = "123456789ABCDEF";
constexpr int32_t denseNotes = 16;
constexpr int32_t firstCutVoice = 11;

std::string GenerateDenseScore(size_t size) {
    std::string score = "/ dense sixteen-voice score for the compile benchmark\r\n=20\r\n";
    uint32_t random = 1;
    while (score.size() < size) {
        for (int32_t voice = 0; voice < 16; ++voice) {
            char head[4];
            std::snprintf(head, sizeof(head), "V%X", voice);
            score += head;
            score += denseOffsets[voice];
            score += 'S';
            for (int32_t note = 0; note < denseNotes; ++note) {
                random = random * 1664525u + 1013904223u;
                score += denseDegrees[(random >> 16) % 15];
                if (voice >= firstCutVoice) {
                    score += '\'';
                }
                score += ' ';
            }
        }
        score += "M\r\n";
    }
    return score;
}

std::string WriteScore(const std::string& score) {
    char path[] = "/tmp/trv_compile_bench_XXXXXX";
    int descriptor = mkstemp(path);
    if (descriptor < 0) {
        return "";
    }
    ssize_t written = write(descriptor, score.data(), score.size());
    close(descriptor);
    return written == static_cast<ssize_t>(score.size()) ? path : "";
}

int64_t CountRows(const Song* song) {
    int64_t rows = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            ++rows;
        }
    }
    return rows;
}

void CompileForLength(benchmark::State& state, std::string (*generate)(size_t)) {
    std::string score = generate(static_cast<size_t>(state.range(0)));
    std::string path = WriteScore(score);
    if (path.empty()) {
        state.SkipWithError("cannot prepare the score file");
        return;
    }
    LoadedScore loaded;
    uint64_t length = 0;
    for (auto _ : state) {
        length = LoadScore(&loaded, path.c_str(), false);
        benchmark::DoNotOptimize(length);
    }
    if (length == 0) {
        state.SkipWithError("the generated score does not compile");
        std::remove(path.c_str());
        return;
    }
    int64_t bytes = static_cast<int64_t>(score.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["songSeconds"] = static_cast<double>(length) / (4.0 * 44100.0);
    // Loaded once more with its tables, the Song stays to be counted.
    LoadScore(&loaded, path.c_str(), true);
    state.counters["rows"] = static_cast<double>(CountRows(loaded.song));
    ReleaseScore(&loaded);
    std::remove(path.c_str());
}

void BM_CompileForLength(benchmark::State& state) {
    CompileForLength(state, GenerateScore);
    if (state.range(0) == tenMegabytes) {
        state.SetLabel("target >= 150 MB/s; time <= 11 x the 1 MB run");
    } else {
        state.SetLabel("target >= 150 MB/s");
    }
}

constexpr int64_t denseSize = 3 << 19; // 1.5 MB

void BM_CompileDenseForLength(benchmark::State& state) {
    CompileForLength(state, GenerateDenseScore);
    if (state.range(0) == denseSize) {
        state.SetLabel("target >= 60 MB/s");
    } else {
        state.SetLabel("target >= 60 MB/s; time <= 11 x the 1.5 MB run");
    }
}

BENCHMARK(BM_CompileForLength)
    ->Arg(hundredKilobytes)
    ->Arg(oneMegabyte)
    ->Arg(tenMegabytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileDenseForLength)->Arg(denseSize)->Arg(10 * denseSize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
