// Benchmarks of the synthesizer: building every table for a Song of rich harmonic Instruments,
// and rendering alone (into a sink that discards) for 4 and 16 sounding slots.
#include <benchmark/benchmark.h>

#include <vector>

#include "synth/synth_fixture.h"

using namespace trv;

namespace {

constexpr int32_t songRows = 40;
constexpr uint8_t rowTicks = 48;
constexpr double outputRate = 44100.0;

// One Pattern at the default pace (tempo 96, 2 steps per tick) whose Rows start a new chord
// on the first sounding slots every quarter note, slot j playing Instrument j % 5.
TestSong* NewChordSong(int32_t sounding, uint8_t decayPeriod) {
    TestSong* song = NewTestSong();
    std::vector<RowLayout> rows(songRows);
    for (int32_t r = 0; r < songRows; ++r) {
        rows[r].duration = rowTicks;
        for (int32_t j = 0; j < sounding; ++j) {
            rows[r].notes.push_back({static_cast<uint8_t>(j),
                                     static_cast<uint8_t>(25 + (r * 7 + j * 3) % 40),
                                     static_cast<uint8_t>(2 + 4 * ((r + j) % 16))});
        }
    }
    Pattern* pattern = AddPattern(song, rows);
    for (int32_t j = 0; j < slotCount; ++j) {
        pattern->slotInstrument[j] = static_cast<uint8_t>(j % 5);
        pattern->decayPeriod[j] = decayPeriod;
    }
    return song;
}

int32_t DiscardPost(void*, const int16_t*, int32_t) {
    return 0;
}

void BM_BuildSynthTables(benchmark::State& run) {
    for (auto _ : run) {
        TestSong* song = NewChordSong(16, 0);
        // Slot j plays Instrument j, so that all sixteen tables are built.
        for (int32_t i = 0; i < instrumentCount; ++i) {
            uint8_t s = static_cast<uint8_t>(1 + i % 15);
            song->song.instruments[i] = {0, {s, 15, 3, 9, 1, 12, 7, s}, 15};
            song->lastPattern->slotInstrument[i] = static_cast<uint8_t>(i);
        }
        BuildTables(song);
        benchmark::DoNotOptimize(song->tables->waveTable[15][100]);
        DiscardTestSong(song);
    }
    run.SetLabel("target < 1 ms per build");
}
BENCHMARK(BM_BuildSynthTables)->Unit(benchmark::kMillisecond);

// Arguments: sounding slots, decay period (0 = none).
void BM_RenderSong(benchmark::State& run) {
    int32_t sounding = static_cast<int32_t>(run.range(0));
    uint8_t decayPeriod = static_cast<uint8_t>(run.range(1));
    int64_t songFrames = int64_t{songRows} * rowTicks * 2 * 322;
    for (auto _ : run) {
        run.PauseTiming();
        TestSong* song = NewChordSong(sounding, decayPeriod);
        BuildTables(song);
        run.ResumeTiming();
        StartSynthState(&song->synth, &song->song, song->tables);
        RenderSong(&song->synth, DiscardPost, nullptr);
        DiscardTestSong(song);
    }
    double frames = static_cast<double>(songFrames) * static_cast<double>(run.iterations());
    run.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    run.counters["x_realtime"] = benchmark::Counter(frames / outputRate, benchmark::Counter::kIsRate);
    run.SetLabel(sounding == slotCount ? "target >= 3000 x real time on one core"
                                       : "target >= 10000 x real time on one core");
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
