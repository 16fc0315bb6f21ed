// Benchmark of trvplay render, which reads the PCM through the plug-in's extended read on
// --jobs threads: a three-minute score of sixteen sounding voices rendered on one core and on
// every core, beside the synthesis of the same Song on one core without any player around it.
// Each figure is in multiples of real time (seconds of sound per second of wall time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plugin/score_load.h"

namespace {

constexpr double outputRate = 44100.0;
constexpr uint32_t renderChunkFrames = 4096;
std::string programDirectory = "./";

// Sixteen voices on five harmonic Instruments, a new quarter-note chord on every voice at every
// beat: four bars played sixteen times at the default tempo, 256 quarters or 2 minutes 59 s.
const char* const chordBars[] = {
    "V0 Q0123 V1 Q3456 V2 Q6789 V3 Q9ABC V4 QCDEF V5 QF012 V6 Q2345 V7 Q5678 "
    "V8 Q89AB V9 QBCDE VA QEF01 VB Q1234 VC Q4567 VD Q789A VE QABCD VF QDEF0 M\n",
    "V0 Q2345 V1 Q5678 V2 Q89AB V3 QBCDE V4 QEF01 V5 Q1234 V6 Q4567 V7 Q789A "
    "V8 QABCD V9 QDEF0 VA Q0123 VB Q3456 VC Q6789 VD Q9ABC VE QCDEF VF QF012 M\n",
    "V0 Q4567 V1 Q789A V2 QABCD V3 QDEF0 V4 Q0123 V5 Q3456 V6 Q6789 V7 Q9ABC "
    "V8 QCDEF V9 QF012 VA Q2345 VB Q5678 VC Q89AB VD QBCDE VE QEF01 VF Q1234 M\n",
    "V0 Q6789 V1 Q9ABC V2 QCDEF V3 QF012 V4 Q2345 V5 Q5678 V6 Q89AB V7 QBCDE "
    "V8 QEF01 V9 Q1234 VA Q4567 VB Q789A VC QABCD VD QDEF0 VE Q0123 VF Q3456 M\n",
};

std::string WriteSixteenVoiceScore() {
    std::string path = "render_bench_score.trv";
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("JAS90000000F JBSF5000000F JCS97530000F JDSF7A42000B JES80808080F\n", file);
    std::fputs("V0 YA V1 YB V2 YC V3 YD V4 YE V5 YA V6 YB V7 YC V8 YD V9 YE VA YA VB YB VC YC "
               "VD YD VE YE VF YA\n",
               file);
    for (int32_t pass = 0; pass < 16; ++pass) {
        for (const char* bar : chordBars) {
            std::fputs(bar, file);
        }
    }
    std::fclose(file);
    return path;
}

void ReportRealTime(benchmark::State& run, uint64_t framesPerIteration) {
    double seconds = static_cast<double>(framesPerIteration) / outputRate *
                     static_cast<double>(run.iterations());
    run.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    run.counters["audio_s"] = static_cast<double>(framesPerIteration) / outputRate;
}

// The synthesis figure: the loaded Song rendered on this thread into one buffer.
void BM_SynthesizeSixteenVoices(benchmark::State& run) {
    std::string score = WriteSixteenVoiceScore();
    trv::LoadedScore loaded;
    uint64_t bytes = trv::LoadScore(&loaded, score.c_str(), true);
    if (bytes == 0) {
        run.SkipWithError("the score does not compile");
        return;
    }
    std::vector<int16_t> samples(renderChunkFrames * 2);
    for (auto _ : run) {
        trv::SynthState state;
        trv::StartSynthState(&state, loaded.song, loaded.tables);
        while (trv::RenderFrames(&state, samples.data(), renderChunkFrames) != 0) {
        }
        benchmark::DoNotOptimize(samples[0]);
    }
    ReportRealTime(run, loaded.song->frameCount);
    trv::ReleaseScore(&loaded);
    std::remove(score.c_str());
    run.SetLabel("one core, no player: the figure trvplay render -j 1 should reach");
}
BENCHMARK(BM_SynthesizeSixteenVoices)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program as a user runs it, into /dev/null so that no disk is timed; argument: jobs.
void BM_TrvplayRender(benchmark::State& run) {
    std::string score = WriteSixteenVoiceScore();
    int64_t jobs = run.range(0);
    std::string command = programDirectory + "trvplay render --raw -j " + std::to_string(jobs) +
                          " " + score + " -o /dev/null";
    trv::LoadedScore loaded;
    uint64_t bytes = trv::LoadScore(&loaded, score.c_str(), false);
    for (auto _ : run) {
        if (std::system(command.c_str()) != 0) {
            run.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
    ReportRealTime(run, bytes / 4);
    std::remove(score.c_str());
    run.SetLabel(jobs == 1 ? "one core: target >= the synthesis figure above"
                           : "every core: target >= 10000 x real time on 15 cores");
}
BENCHMARK(BM_TrvplayRender)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(static_cast<int64_t>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// trvplay and its plug-in are looked for beside this program, where the build puts them.
int main(int argc, char** argv) {
    std::string program = argv[0];
    size_t separator = program.find_last_of("/\\");
    if (separator != std::string::npos) {
        programDirectory = program.substr(0, separator + 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
