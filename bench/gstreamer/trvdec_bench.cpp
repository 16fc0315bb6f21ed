// Benchmark of trvdec: the process CPU time of `filesrc ! trvdec ! fakesink` playing a
// three-minute score of sixteen sounding voices, next to the CPU time of reading the same Song
// through libtrv alone (cpu_ratio, at most 1.3): taking the score in, pushing buffers and their
// stamps must cost little next to the synthesis.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <trv/trv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const scorePath = "trvdec_bench_score.trv";
constexpr size_t readFrames = 4096;

// The mixer's sixteen-voice load, its four bars played sixteen times instead of ten: 2 minutes
// 59 seconds.
std::string WriteThreeMinuteScore() {
    std::ifstream source(TRV_SOURCE_DIR "/bench/windows/sixteen_voices.trv", std::ios::binary);
    std::ostringstream text;
    text << source.rdbuf();
    std::string score = text.str();
    size_t repeat = score.rfind(")9");
    if (repeat != std::string::npos) {
        score.replace(repeat, 2, ")F");
    }
    std::ofstream(scorePath, std::ios::binary) << score;
    return score;
}

double CpuSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The Song compiled and read to its end through libtrv alone.
double LibtrvCpuSeconds(const std::string& score, uint64_t* frames) {
    std::clock_t start = std::clock();
    trv_song* song = trv_song_open_memory(score.data(), score.size(), nullptr);
    trv_player* player = trv_player_new(song);
    std::vector<int16_t> samples(readFrames * TRV_CHANNELS);
    *frames = 0;
    while (size_t read = trv_player_read(player, samples.data(), readFrames)) {
        *frames += read;
        benchmark::DoNotOptimize(samples[0]);
    }
    trv_player_free(player);
    trv_song_free(song);
    return CpuSecondsSince(start);
}

// The pipeline from its start to EOS; false when it ends in an error.
bool PlayPipeline() {
    std::string description =
        std::string("filesrc location=") + scorePath + " ! trvdec ! fakesink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool played = GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played;
}

void BM_TrvdecThreeMinutesSixteenVoices(benchmark::State& run) {
    std::string score = WriteThreeMinuteScore();
    // The machine may be busy with other work: each pass reads through libtrv as well, untimed,
    // and each figure is the best of all passes.
    double library = 1e9;
    double pipeline = 1e9;
    uint64_t frames = 0;
    for (auto _ : run) {
        run.PauseTiming();
        library = std::min(library, LibtrvCpuSeconds(score, &frames));
        run.ResumeTiming();
        std::clock_t start = std::clock();
        if (!PlayPipeline()) {
            run.SkipWithError("the pipeline ends in an error");
            break;
        }
        pipeline = std::min(pipeline, CpuSecondsSince(start));
    }
    std::remove(scorePath);
    run.counters["audio_s"] = static_cast<double>(frames) / TRV_SAMPLE_RATE;
    run.counters["trvdec_cpu_ms"] = 1000.0 * pipeline;
    run.counters["libtrv_cpu_ms"] = 1000.0 * library;
    run.counters["cpu_ratio"] = pipeline / library;
    run.SetLabel("target cpu_ratio <= 1.3");
}
BENCHMARK(BM_TrvdecThreeMinutesSixteenVoices)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

// The plug-in of this build, through a registry of its own, unless the caller names others.
int main(int argc, char** argv) {
    setenv("GST_PLUGIN_PATH", TRV_GST_PLUGIN_DIR, 0);
    setenv("GST_REGISTRY", TRV_GST_REGISTRY, 0);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
