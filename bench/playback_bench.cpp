// Benchmark of playback through the plug-in library as the player drives it: a three-minute
// score of four voices played from Play to the end message into an output module that takes
// everything at once. The figure to watch is the process CPU time per playback, next to the CPU
// time of rendering the same score alone (cpu_ratio, at most 1.3): the hand-off between the
// two playback threads must cost little next to the mixing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>

#include "host_wiring.h"
#include "platform/platform.h"
#include "plugin/score_load.h"
#include "plugin/winamp.h"

namespace {

std::string libraryPath = "in_trv.so";
In_Module* module = nullptr;
int64_t bytesWritten = 0;

// 64 bars of four whole notes at the default tempo: 2 minutes 59 seconds.
std::string WriteLongScore() {
    std::string path = "playback_bench_score.trv";
    std::FILE* file = std::fopen(path.c_str(), "w");
    for (int32_t bar = 0; bar < 64; bar++) {
        std::fprintf(file, "V1 W%d V2 W%d V3 W%d V4 W-%d M\n", bar % 8, (bar + 2) % 8,
                     (bar + 4) % 8, 1 + bar % 3);
    }
    std::fclose(file);
    return path;
}

int32_t Open(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
int32_t Write(char*, int32_t length) {
    bytesWritten += length;
    return 0;
}
int32_t CanWrite() {
    return 1 << 20;
}
int32_t Zero() {
    return 0;
}
int32_t Pause(int32_t) {
    return 0;
}
void Nothing() {}
void Level(int32_t) {}

Out_Module output = {0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, Nothing, Nothing,
                     Open, Nothing, Write, CanWrite, Zero, Pause, Level, Level, Level,
                     Zero, Zero};

bool LoadModule(void* window) {
    trv::PlatformLibrary* library = nullptr;
    std::string error;
    module = OpenPluginModule(libraryPath, &library, &error);
    if (module == nullptr) {
        return false;
    }
    ConnectHost(module, window, library, &output, passiveStages);
    module->Init();
    return true;
}

double CpuSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The process CPU time of loading the score with its tables and rendering it into a buffer that
// is thrown away, as Play's two threads do between them without the hand-off.
double SynthesisCpuSeconds(const std::string& score) {
    std::clock_t start = std::clock();
    trv::LoadedScore loaded;
    if (trv::LoadScore(&loaded, score.c_str(), true) == 0) {
        return 0;
    }
    trv::SynthState state;
    trv::StartSynthState(&state, loaded.song, loaded.tables);
    int16_t block[trv::blockSamples];
    while (trv::RenderFrames(&state, block, trv::blockFrames) != 0) {
        benchmark::DoNotOptimize(block[0]);
    }
    trv::ReleaseScore(&loaded);
    return CpuSecondsSince(start);
}

void BM_PlayThreeMinuteScore(benchmark::State& run) {
    void* window = trv::CreateMessageWindow();
    if (!LoadModule(window)) {
        run.SkipWithError(("cannot load " + libraryPath).c_str());
        return;
    }
    std::string score = WriteLongScore();
    // The machine may be busy with other work: each pass renders alone as well, untimed, and
    // each figure is the best of all passes.
    double synthesis = 1e9;
    double bestPlay = 1e9;
    for (auto _ : run) {
        run.PauseTiming();
        synthesis = std::min(synthesis, SynthesisCpuSeconds(score));
        run.ResumeTiming();
        std::clock_t start = std::clock();
        bytesWritten = 0;
        if (module->Play(score.c_str()) != 0) {
            run.SkipWithError("the score does not play");
            break;
        }
        uint32_t message = 0;
        while (message != WM_WA_MPEG_EOF) {
            trv::WaitWindowMessage(window, trv::waitForever, &message);
        }
        module->Stop();
        bestPlay = std::min(bestPlay, CpuSecondsSince(start));
    }
    std::remove(score.c_str());
    run.counters["audio_s"] = static_cast<double>(bytesWritten) / 176400.0;
    run.counters["play_cpu_ms"] = 1000.0 * bestPlay;
    run.counters["synthesis_cpu_ms"] = 1000.0 * synthesis;
    run.counters["cpu_ratio"] = bestPlay / synthesis;
    run.SetLabel("target cpu_ratio <= 1.3");
}
BENCHMARK(BM_PlayThreeMinuteScore)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

// The library is looked for beside this program, where the build puts both.
int main(int argc, char** argv) {
    std::string program = argv[0];
    size_t separator = program.find_last_of("/\\");
    if (separator != std::string::npos) {
        libraryPath = program.substr(0, separator + 1) + libraryPath;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
