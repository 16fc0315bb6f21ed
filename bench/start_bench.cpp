// Benchmark of the start of playback: what Play does before the first block, compiling a
// score and building its synthesis tables (LoadScore with tables), for each example score.
#include <benchmark/benchmark.h>

#include <string>

#include "plugin/score_load.h"

using namespace trv;

namespace {

constexpr const char* exampleScores[] = {"chorale", "groove", "journey", "melody", "rondo",
                                         "two-voices"};

void BM_LoadWithTables(benchmark::State& run, const char* name) {
    std::string path = std::string(TRV_SOURCE_DIR) + "/examples/" + name + ".trv";
    LoadedScore loaded;
    for (auto _ : run) {
        uint64_t length = LoadScore(&loaded, path.c_str(), true);
        if (length == 0) {
            run.SkipWithError("the example does not load");
            return;
        }
        benchmark::DoNotOptimize(loaded.tables->waveTable[0][1]);
        ReleaseScore(&loaded);
    }
    run.SetLabel("target < 1 ms");
}

void RegisterExamples() {
    for (const char* name : exampleScores) {
        benchmark::RegisterBenchmark((std::string("BM_LoadWithTables/") + name).c_str(),
                                     BM_LoadWithTables, name)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    RegisterExamples();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
