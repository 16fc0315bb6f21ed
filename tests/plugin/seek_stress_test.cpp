// A thousand seeks at random moments and to random targets (negative, inside the Song, past its
// end), with pauses, Stops and new Plays mixed in. A playback is either stopped right after a
// seek, or seeks once more and must then play on from that target to the end exactly; every
// Stop must end both threads. The sanitizer builds check for races and leaks.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "arrangement/constants.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "common/temporary_scores.h"
#include "score_files.h"

using namespace trv;

namespace {

constexpr int32_t seeks = 1000;
constexpr int64_t frameBytes = 4;

// What Flush is given for a target: the target within the Song.
int32_t FlushedAt(int32_t targetMs, int32_t lengthMs) {
    return std::clamp(targetMs, 0, lengthMs);
}

int64_t FrameOf(int32_t targetMs, int64_t songFrames) {
    return std::clamp<int64_t>(int64_t{targetMs} * 44100 / 1000, 0, songFrames);
}

// Bytes written since the last Flush, read under the host's mutex.
size_t BytesSinceLastFlush() {
    size_t bytes = 0;
    for (const HostCall& call : fakeHost.calls) {
        if (call.name == "Flush") {
            bytes = 0;
        } else if (call.name == "Write") {
            bytes += static_cast<size_t>(call.arguments[0]);
        }
    }
    return bytes;
}

struct Flushes {
    size_t count;
    int32_t lastMs;
};

Flushes FlushesSoFar() {
    std::vector<HostCall> flushes = CallsNamed("Flush");
    return {flushes.size(), flushes.empty() ? -1 : flushes.back().arguments[0]};
}

TEST(SeekStress, RandomSeeksStopsAndPlaysLandExactly) {
    std::string path = WriteTemporaryScore(twoVoiceScore, "two-voices.trv");
    DirectRender reference = RenderDirectly(path);
    int64_t songFrames = static_cast<int64_t>(reference.pcm.size()) / frameBytes;
    int32_t lengthMs = ExpectedMilliseconds(reference.length);
    std::mt19937 random(20270110);
    std::uniform_int_distribution<int32_t> pickTarget(-200, lengthMs + 200);
    std::uniform_int_distribution<int32_t> pickAction(0, 9);
    std::uniform_int_distribution<size_t> pickWrites(0, 40);
    int32_t done = 0;
    int32_t checked = 0;
    while (done < seeks) {
        SCOPED_TRACE("seek " + std::to_string(done));
        In_Module* module = ConnectFakeHost();
        // The output never finishes on its own, so a seek always finds the threads running.
        Script([] { fakeHost.playingPolls = playingForever; });
        ASSERT_EQ(module->Play(path.c_str()), 0);
        int32_t action = pickAction(random);
        for (; action < 9 && done < seeks; action = pickAction(random), done++) {
            size_t writes = pickWrites(random);
            ASSERT_TRUE(WaitForHost([&] {
                return fakeHost.counts["Write"] >= writes || fakeHost.counts["IsPlaying"] > 0;
            }));
            if (action == 0) {
                module->Pause();
            } else if (action == 1) {
                module->UnPause();
            }
            module->SetOutputTime(pickTarget(random));
        }
        if (action == 9 && done % 2 == 0) {
            // Stop at once, whatever the seek is doing.
            module->Stop();
        } else {
            // One last seek, to a target whose Flush differs from the one before it.
            Flushes before = FlushesSoFar();
            int32_t target = pickTarget(random);
            while (FlushedAt(target, lengthMs) == before.lastMs) {
                target = pickTarget(random);
            }
            module->SetOutputTime(target);
            done++;
            int32_t flushMs = FlushedAt(target, lengthMs);
            size_t tailBytes =
                static_cast<size_t>((songFrames - FrameOf(target, songFrames)) * frameBytes);
            ASSERT_TRUE(WaitForHost([&] {
                const HostCall* lastFlush = nullptr;
                for (const HostCall& call : fakeHost.calls) {
                    lastFlush = call.name == "Flush" ? &call : lastFlush;
                }
                return lastFlush != nullptr && lastFlush->arguments[0] == flushMs &&
                       fakeHost.counts["Flush"] > before.count &&
                       BytesSinceLastFlush() == tailBytes &&
                       fakeHost.calls.back().name == "IsPlaying";
            })) << "the Song must play from the last target to its end";
            std::vector<uint8_t> written = WrittenBytes();
            ASSERT_TRUE(std::equal(written.end() - static_cast<ptrdiff_t>(tailBytes), written.end(),
                                   reference.pcm.end() - static_cast<ptrdiff_t>(tailBytes)));
            checked++;
            module->Stop();
        }
        ASSERT_EQ(playback.outputThread, nullptr);
        ASSERT_EQ(playback.renderThread, nullptr);
        ASSERT_FALSE(EndMessageArrives(0)) << "a stopped playback announces no end";
        for (const HostCall& flush : CallsNamed("Flush")) {
            ASSERT_GE(flush.arguments[0], 0);
            ASSERT_LE(flush.arguments[0], lengthMs);
        }
    }
    EXPECT_GT(checked, 10);
}

} // namespace
