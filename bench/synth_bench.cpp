// Benchmarks of the synthesizer: building every table for a Song of rich harmonic Instruments,
// and rendering alone (into a sink that discards) for 4 and 16 sounding slots.
#include <benchmark/benchmark.h>

#include <cstring>

#include "compiler/start_tables.h"
#include "synth/synth.h"

using namespace trv;

namespace {

constexpr int32_t songRows = 40;
constexpr uint8_t rowTicks = 48;
constexpr double outputRate = 44100.0;

// A hand-built Song in an arena of its own.
struct BenchSong {
    BlockArena arena;
    Song song;
};

void StartBenchSong(BenchSong* bench) {
    InitArena(&bench->arena);
    std::memset(&bench->song, 0, sizeof(bench->song));
    std::memcpy(bench->song.instruments, defaultInstruments, sizeof(bench->song.instruments));
    std::memset(bench->song.startLevel, 2, sizeof(bench->song.startLevel));
}

// One Pattern at the default pace (tempo 96, 2 steps per tick) whose Rows start a new chord
// on the first sounding slots every quarter note, slot j playing Instrument j % 5.
void AddChordSong(BenchSong* bench, int32_t sounding, uint8_t decayPeriod) {
    BlockArena* arena = &bench->arena;
    Pattern* pattern = static_cast<Pattern*>(Allocate(arena, sizeof(Pattern), true));
    Row* rows = static_cast<Row*>(Allocate(arena, (songRows + 1) * sizeof(Row), true));
    for (int32_t r = 0; r < songRows; ++r) {
        rows[r].duration = rowTicks;
        for (int32_t j = 0; j < sounding; ++j) {
            rows[r].pitch[j] = static_cast<uint8_t>(25 + (r * 7 + j * 3) % 40);
            rows[r].attack[j] = static_cast<uint8_t>(2 + 4 * ((r + j) % 16));
        }
    }
    pattern->rows = rows;
    pattern->stepsPerTick = 2;
    pattern->tempo = 96;
    for (int32_t j = 0; j < slotCount; ++j) {
        pattern->slotInstrument[j] = static_cast<uint8_t>(j % 5);
        pattern->decayPeriod[j] = decayPeriod;
    }
    bench->song.patterns = pattern;
}

int32_t DiscardPost(void*, const int16_t*, int32_t) {
    return 0;
}

void BM_BuildSynthTables(benchmark::State& run) {
    BenchSong bench;
    for (auto _ : run) {
        StartBenchSong(&bench);
        for (int32_t i = 0; i < instrumentCount; ++i) {
            uint8_t s = static_cast<uint8_t>(1 + i % 15);
            bench.song.instruments[i] = {0, {s, 15, 3, 9, 1, 12, 7, s}, 15};
        }
        AddChordSong(&bench, 16, 0);
        const SynthTables* tables = BuildSynthTables(&bench.arena, &bench.song);
        benchmark::DoNotOptimize(tables->waveTable[15][100]);
        ReleaseAll(&bench.arena);
    }
    run.SetLabel("target < 2 ms per build");
}
BENCHMARK(BM_BuildSynthTables)->Unit(benchmark::kMillisecond);

// Arguments: sounding slots, decay period (0 = none).
void BM_RenderSong(benchmark::State& run) {
    int32_t sounding = static_cast<int32_t>(run.range(0));
    uint8_t decayPeriod = static_cast<uint8_t>(run.range(1));
    int64_t songFrames = int64_t{songRows} * rowTicks * 2 * 322;
    BenchSong bench;
    SynthState synth;
    for (auto _ : run) {
        run.PauseTiming();
        StartBenchSong(&bench);
        AddChordSong(&bench, sounding, decayPeriod);
        const SynthTables* tables = BuildSynthTables(&bench.arena, &bench.song);
        run.ResumeTiming();
        StartSynthState(&synth, &bench.song, tables);
        RenderSong(&synth, DiscardPost, nullptr);
        ReleaseAll(&bench.arena);
    }
    double frames = static_cast<double>(songFrames) * static_cast<double>(run.iterations());
    run.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    run.counters["x_realtime"] = benchmark::Counter(frames / outputRate, benchmark::Counter::kIsRate);
    if (sounding == slotCount) {
        run.SetLabel("target >= 1000 x real time (44.1 M frames/s)");
    }
}
BENCHMARK(BM_RenderSong)
    ->ArgNames({"slots", "decay"})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({16, 7})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
