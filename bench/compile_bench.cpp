// Benchmark of compiling for the length only (LoadScore without tables, as the media player
// does for every playlist file) on generated multi-voice scores of 100 KB, 1 MB and 10 MB.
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

void CompileForLength(benchmark::State& state) {
    std::string score = GenerateScore(static_cast<size_t>(state.range(0)));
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
    }
    int64_t bytes = static_cast<int64_t>(score.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    if (state.range(0) == oneMegabyte) {
        state.SetLabel("target >= 50 MB/s");
    } else if (state.range(0) == tenMegabytes) {
        state.SetLabel("target: time <= 11 x the 1 MB run");
    }
    state.counters["songSeconds"] = static_cast<double>(length) / (4.0 * 44100.0);
    std::remove(path.c_str());
}

BENCHMARK(CompileForLength)
    ->Arg(hundredKilobytes)
    ->Arg(oneMegabyte)
    ->Arg(tenMegabytes)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
