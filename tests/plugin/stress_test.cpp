// Many playbacks stopped at random moments: during the first block, in the middle of the Song,
// while the output drains and after the end. Every Stop must end both threads and leave nothing
// behind; the sanitizer builds check for races and leaks.
#include <random>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "score_files.h"
#include "arrangement/constants.h"

using namespace trv;

namespace {

constexpr int32_t cycles = 1000;

enum class StopMoment { atOnce, midSong, whileDraining, afterTheEnd };

// Waits for the moment, with the output scripted to let the thread get there.
void ReachMoment(StopMoment moment, size_t midSongBytes) {
    switch (moment) {
    case StopMoment::atOnce:
        return;
    case StopMoment::midSong:
        ASSERT_TRUE(WaitForHost([=] { return fakeHost.written.size() >= midSongBytes; }));
        return;
    case StopMoment::whileDraining:
        ASSERT_TRUE(WaitForHost(
            [] { return fakeHost.counts["IsPlaying"] > 0; }));
        return;
    case StopMoment::afterTheEnd:
        ASSERT_TRUE(EndMessageArrives(60000));
        return;
    }
}

TEST(PlaybackStress, StopAtRandomMomentsEndsEverything) {
    std::string path = WriteTemporaryScore(twoNoteScore, "two.trv");
    DirectRender reference = RenderDirectly(path);
    size_t blocks = reference.pcm.size() / blockBytes;
    ASSERT_GE(blocks, 4u) << "the Song must have a middle";
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int32_t> pickMoment(0, 3);
    std::uniform_int_distribution<size_t> pickBlock(1, blocks - 1);
    int32_t reached[4] = {};
    for (int32_t cycle = 0; cycle < cycles; cycle++) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        In_Module* module = ConnectFakeHost();
        StopMoment moment = static_cast<StopMoment>(pickMoment(random));
        Script([&] {
            fakeHost.playingPolls = moment == StopMoment::whileDraining ? playingForever : 2;
        });
        ASSERT_EQ(module->Play(path.c_str()), 0);
        ReachMoment(moment, pickBlock(random) * blockBytes);
        module->Stop();
        ASSERT_EQ(playback.outputThread, nullptr);
        ASSERT_EQ(playback.renderThread, nullptr);
        Script([&] {
            ASSERT_LE(fakeHost.written.size(), reference.pcm.size());
            ASSERT_TRUE(std::equal(fakeHost.written.begin(), fakeHost.written.end(),
                                   reference.pcm.begin()))
                << "what was written is the start of the Song";
            if (moment == StopMoment::afterTheEnd) {
                ASSERT_EQ(fakeHost.written.size(), reference.pcm.size());
            }
            ASSERT_EQ(fakeHost.calls.back().name, "SAVSADeInit") << "Stop came last";
        });
        reached[static_cast<int32_t>(moment)] += 1;
    }
    for (int32_t count : reached) {
        EXPECT_GT(count, 0) << "every moment must have been tried";
    }
}

} // namespace
