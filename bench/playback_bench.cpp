// Benchmark of playback through the plug-in library as the player drives it: a three-minute
// score of four voices played from Play to the end message into an output module that takes
// everything at once. The figure to watch is the process CPU time per playback.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "host_wiring.h"
#include "platform/platform.h"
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

void BM_PlayThreeMinuteScore(benchmark::State& run) {
    void* window = trv::CreateMessageWindow();
    if (!LoadModule(window)) {
        run.SkipWithError(("cannot load " + libraryPath).c_str());
        return;
    }
    std::string score = WriteLongScore();
    for (auto _ : run) {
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
    }
    std::remove(score.c_str());
    run.counters["audio_s"] = static_cast<double>(bytesWritten) / 176400.0;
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
