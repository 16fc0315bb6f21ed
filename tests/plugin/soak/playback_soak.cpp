// The soak test, run on demand under ThreadSanitizer (scripts/soak.sh): many cycles of Play,
// Pause, seek, UnPause and Stop on the host's main thread, stopped at random moments, while a
// playlist thread keeps asking for the current file's information, another file's length and
// the pause state. It prints what it did and fails on any answer that no file played can give.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "arrangement/constants.h"
#include "fake_host.h"
#include "plugin/file_info.h"
#include "score_files.h"

using namespace trv;

namespace {

constexpr int32_t defaultCycles = 10000;

struct MainCounts {
    int64_t plays;
    int64_t pauses;
    int64_t seeks;
    int64_t stops;
    int64_t endsBeforeStop; // Songs that had played to their end when Stop came
};

struct PlaylistCounts {
    std::atomic<int64_t> currentInfo;
    std::atomic<int64_t> namedInfo;
    std::atomic<int64_t> smallQuestions; // GetLength and IsPaused
    std::atomic<int64_t> wrongAnswers;
};

struct Scores {
    std::string first;  // played on even cycles
    std::string second; // played on odd cycles
    std::string other;  // never played: asked about by name
    int32_t firstMs;
    int32_t secondMs;
    int32_t otherMs;
    char firstTitle[fileInfoTitleCapacity];
    char secondTitle[fileInfoTitleCapacity];
    char otherTitle[fileInfoTitleCapacity];
};

bool IsPlayedLength(const Scores& scores, int32_t lengthMs) {
    return lengthMs == scores.firstMs || lengthMs == scores.secondMs;
}

void AskAsThePlaylist(const Scores& scores, const std::atomic<bool>& running,
                      PlaylistCounts* counts) {
    In_Module* module = winampGetInModule2();
    char title[fileInfoTitleCapacity];
    int64_t round = 0;
    while (running.load()) {
        int32_t lengthMs = 0;
        module->GetFileInfo(nullptr, title, &lengthMs);
        bool right = (std::strcmp(title, scores.firstTitle) == 0 ||
                      std::strcmp(title, scores.secondTitle) == 0) &&
                     IsPlayedLength(scores, lengthMs);
        counts->currentInfo += 1;
        right = right && IsPlayedLength(scores, module->GetLength());
        int32_t paused = module->IsPaused();
        right = right && (paused == 0 || paused == 1);
        counts->smallQuestions += 2;
        // A length query compiles the file: one in a hundred rounds keeps the thread asking often.
        if (++round % 100 == 0) {
            module->GetFileInfo(scores.other.c_str(), title, &lengthMs);
            right = right && lengthMs == scores.otherMs &&
                    std::strcmp(title, scores.otherTitle) == 0;
            counts->namedInfo += 1;
        }
        counts->wrongAnswers += right ? 0 : 1;
    }
}

// One cycle: Play, then at random a pause, a seek and a wait for some blocks or the end, Stop.
void RunCycle(const Scores& scores, int32_t cycle, std::mt19937* random, MainCounts* counts) {
    In_Module* module = ConnectFakeHost();
    const std::string& path = cycle % 2 == 0 ? scores.first : scores.second;
    int32_t lengthMs = cycle % 2 == 0 ? scores.firstMs : scores.secondMs;
    if (module->Play(path.c_str()) != 0) {
        std::fprintf(stderr, "soak: Play failed in cycle %d\n", cycle);
        std::exit(1);
    }
    counts->plays++;
    std::uniform_int_distribution<int32_t> coin(0, 1);
    if (coin(*random) != 0) {
        module->Pause();
        counts->pauses++;
    }
    if (coin(*random) != 0) {
        module->SetOutputTime(std::uniform_int_distribution<int32_t>(0, lengthMs)(*random));
        counts->seeks++;
    }
    module->UnPause();
    std::uniform_int_distribution<int32_t> moment(0, 3);
    int32_t wait = moment(*random);
    if (wait == 3) {
        counts->endsBeforeStop += EndMessageArrives(60000) ? 1 : 0;
    } else {
        size_t bytes = static_cast<size_t>(wait) * 4 * blockBytes;
        // A seek near the end leaves fewer bytes to come: the end counts as the moment too.
        WaitForHost([bytes] {
            return fakeHost.written.size() >= bytes || fakeHost.counts["IsPlaying"] > 0;
        });
    }
    module->Stop();
    counts->stops++;
}

} // namespace

int main(int argc, char** argv) {
    int32_t cycles = argc > 1 ? std::atoi(argv[1]) : defaultCycles;
    static Scores scores;
    scores.first = WriteTemporaryScore(scaleScore, "first.trv");
    scores.second = WriteTemporaryScore(twoVoiceScore, "second.trv");
    scores.other = WriteTemporaryScore(twoNoteScore, "other.trv");
    scores.firstMs = ExpectedMilliseconds(CompiledBytes(scores.first));
    scores.secondMs = ExpectedMilliseconds(CompiledBytes(scores.second));
    scores.otherMs = ExpectedMilliseconds(CompiledBytes(scores.other));
    TitleFromPath(scores.first.c_str(), scores.firstTitle);
    TitleFromPath(scores.second.c_str(), scores.secondTitle);
    TitleFromPath(scores.other.c_str(), scores.otherTitle);

    auto start = std::chrono::steady_clock::now();
    MainCounts counts = {};
    std::mt19937 random(20270101);
    RunCycle(scores, 0, &random, &counts);
    std::atomic<bool> running{true};
    PlaylistCounts asked = {};
    std::thread playlist(AskAsThePlaylist, std::cref(scores), std::cref(running), &asked);
    for (int32_t cycle = 1; cycle < cycles; cycle++) {
        RunCycle(scores, cycle, &random, &counts);
    }
    running = false;
    playlist.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("soak: %d cycles in %.1f s\n", cycles, seconds);
    std::printf("  main thread: %lld Play, %lld Pause, %lld seeks, %lld Stop, %lld Songs ended "
                "before their Stop\n",
                static_cast<long long>(counts.plays), static_cast<long long>(counts.pauses),
                static_cast<long long>(counts.seeks), static_cast<long long>(counts.stops),
                static_cast<long long>(counts.endsBeforeStop));
    std::printf("  playlist thread: %lld GetFileInfo of the current file, %lld of another file, "
                "%lld GetLength and IsPaused\n",
                static_cast<long long>(asked.currentInfo.load()),
                static_cast<long long>(asked.namedInfo.load()),
                static_cast<long long>(asked.smallQuestions.load()));
    std::printf("  wrong answers: %lld\n", static_cast<long long>(asked.wrongAnswers.load()));
    return asked.wrongAnswers.load() == 0 ? 0 : 1;
}
