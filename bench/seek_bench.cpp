// Benchmarks of seeking: putting a synthesis state at the middle and at the end of a ten-minute
// score in which all sixteen voices sound, beside rendering the same stretch from the start,
// which is what a player without positions would do to land on the same sample.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler/compiler.h"
#include "synth/synth.h"

using namespace trv;

namespace {

constexpr int32_t bars = 214;         // of four quarter notes, 0.70 s each: ten minutes
constexpr int32_t barsPerPattern = 8; // each Pattern restarts the decay counters
constexpr double outputRate = 44100.0;

// Sixteen voices on their own Instruments and decay periods; voices play quarters, eighths or
// sixteenths, so a bar holds sixteen Rows.
std::string TenMinuteScore() {
    std::string text = "JAS90000000F JBSF5000000F JCS97530000F JDSF7A42000B JES80808080F\n"
                       "JAT3 JBT5 JCT2 JDT7 JET1 JFT4 JGT6 JHT3\n";
    const char* letters = "0123456789ABCDEF";
    const char* durations[] = {"Q", "I", "S"};
    const int32_t notesPerBar[] = {4, 8, 16};
    for (int32_t bar = 0; bar < bars; ++bar) {
        if (bar % barsPerPattern == 0 && bar != 0) {
            text += "P\n";
        }
        for (int32_t voice = 0; voice < voiceCount; ++voice) {
            text += std::string("V") + letters[voice] + " Y" + "ABCDE"[voice % 5] + " " +
                    durations[voice % 3];
            for (int32_t n = 0; n < notesPerBar[voice % 3]; ++n) {
                text += letters[(bar * 3 + voice * 5 + n * 7) % 16];
            }
            text += " ";
        }
        text += "M\n";
    }
    return text;
}

struct BenchSong {
    BlockArena arena;
    const Song* song;
    const SynthTables* tables;
};

BenchSong* LoadTenMinuteSong() {
    static BenchSong loaded = [] {
        std::string path =
            (std::filesystem::temp_directory_path() / "trv_seek_bench.trv").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::string text = TenMinuteScore();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        BenchSong song;
        InitArena(&song.arena);
        song.song = CompileScore(&song.arena, path.c_str());
        song.tables = song.song == nullptr ? nullptr : BuildSynthTables(&song.arena, song.song);
        std::remove(path.c_str());
        return song;
    }();
    return &loaded;
}

// The frame sought: the middle (1) or the end (2) of the Song.
uint64_t TargetFrame(const Song* song, int64_t half) {
    return song->frameCount * static_cast<uint64_t>(half) / 2;
}

void Describe(benchmark::State& run, const Song* song, uint64_t frames) {
    int64_t rows = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        for (const Row* row = pattern->rows; row->duration != 0; ++row) {
            rows++;
        }
    }
    run.counters["song_rows"] = static_cast<double>(rows);
    run.counters["song_s"] = static_cast<double>(song->frameCount) / outputRate;
    run.counters["stretch_s"] = static_cast<double>(frames) / outputRate;
}

// Argument: 1 seeks to the middle, 2 to the end.
void BM_SeekByPosition(benchmark::State& run) {
    BenchSong* loaded = LoadTenMinuteSong();
    if (loaded->song == nullptr) {
        run.SkipWithError("the score does not compile");
        return;
    }
    uint64_t target = TargetFrame(loaded->song, run.range(0));
    SynthState state;
    for (auto _ : run) {
        // A state at the start each time: one already at the target would not move at all.
        StartSynthState(&state, loaded->song, loaded->tables);
        PositionSynthState(&state, target);
        benchmark::DoNotOptimize(state.slotPhase[0]);
    }
    Describe(run, loaded->song, target);
    run.SetLabel("target < 1 ms");
}
BENCHMARK(BM_SeekByPosition)->ArgName("half")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same landing by rendering every frame before the target.
void BM_SeekByRendering(benchmark::State& run) {
    BenchSong* loaded = LoadTenMinuteSong();
    if (loaded->song == nullptr) {
        run.SkipWithError("the score does not compile");
        return;
    }
    uint64_t target = TargetFrame(loaded->song, run.range(0));
    int16_t block[blockSamples];
    SynthState state;
    for (auto _ : run) {
        StartSynthState(&state, loaded->song, loaded->tables);
        for (uint64_t left = target; left > 0;) {
            uint32_t chunk = static_cast<uint32_t>(left < blockFrames ? left : blockFrames);
            left -= RenderFrames(&state, block, chunk);
        }
        benchmark::DoNotOptimize(state.slotPhase[0]);
    }
    Describe(run, loaded->song, target);
    run.SetLabel("what a seek costs without positions");
}
BENCHMARK(BM_SeekByRendering)->ArgName("half")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
