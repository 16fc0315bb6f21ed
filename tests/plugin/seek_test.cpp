// Seeking through the module record against the scripted host: SetOutputTime moves playback to
// the exact frame, the output module is flushed to the target first, GetOutputTime answers the
// target while the seek is pending, and the clock counts frames from there on.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "arrangement/constants.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "common/temporary_scores.h"
#include "score_files.h"

using namespace trv;

namespace {

// Plays one score through the module and compares the bytes handed to Write with slices of a
// direct render of it. Tests that need a fixed moment hold the output thread in its third Write,
// ask for the seek and then release it, so three blocks go out before the jump. Expected positions
// come from FrameAt and MillisecondsAt, which both round down.
constexpr uint32_t messageWaitMs = 30000;
constexpr int64_t frameBytes = 4;
constexpr size_t writesBeforeSeek = 3;

int64_t FrameAt(int64_t ms) {
    return ms * 44100 / 1000;
}

// Not an exact inverse of FrameAt, as both drop the fraction: 777 ms is frame 34265, and frame
// 34265 is 776 ms.
int32_t MillisecondsAt(int64_t frame) {
    return static_cast<int32_t>(frame * 1000 / 44100);
}

// Both ends are cut to the size of pcm, so a range that starts at or past the end is empty.
// fromFrame must be neither negative nor above toFrame.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& pcm, int64_t fromFrame, int64_t toFrame) {
    size_t from = static_cast<size_t>(std::min<int64_t>(fromFrame * frameBytes, pcm.size()));
    size_t to = static_cast<size_t>(std::min<int64_t>(toFrame * frameBytes, pcm.size()));
    return std::vector<uint8_t>(pcm.begin() + from, pcm.begin() + to);
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Names of the recorded calls, in order, of the calls named.
std::vector<std::string> CallOrder(const std::vector<std::string>& names) {
    // Calls of different names stay in the order they were recorded, which is what lets a test
    // place a Flush among the Writes.
    std::vector<std::string> order;
    for (const HostCall& call : RecordedCalls()) {
        if (std::find(names.begin(), names.end(), call.name) != names.end()) {
            order.push_back(call.name);
        }
    }
    return order;
}

// Each test gets a connected host and a reference render of the very file it plays, so expected
// bytes can be cut from the reference by frame.
class Seek : public ::testing::Test {
protected:
    void SetUp() override {
        module = ConnectFakeHost();
        path = WriteTemporaryScore(twoVoiceScore, "two-voices.trv");
        reference = RenderDirectly(path);
        ASSERT_GT(reference.pcm.size(), 20u * blockBytes) << "the Song must have a middle";
        songFrames = static_cast<int64_t>(reference.pcm.size()) / frameBytes;
    }
    void TearDown() override {
        // A test that fails early can leave the output thread held in a call. It is let go first,
        // since Stop has to end that thread.
        ReleaseHeldCall();
        module->Stop();
    }
    // Plays until the OutputThread waits inside its third Write.
    void PlayUntilHeldInAWrite() {
        // The hold is set before Play, otherwise the third Write could pass before anyone asked
        // for it to be held.
        HoldCall("Write", writesBeforeSeek);
        ASSERT_EQ(module->Play(path.c_str()), 0);
        ASSERT_TRUE(WaitUntilHeld());
    }
    // What has been written once the held Write completes: three blocks of 576 frames, frames 0 to
    // 1727.
    std::vector<uint8_t> Start() const {
        return Slice(reference.pcm, 0, writesBeforeSeek * blockFrames);
    }
    In_Module* module = nullptr;
    std::string path;
    DirectRender reference;
    int64_t songFrames = 0;
};

TEST_F(Seek, PlaybackContinuesFromTheExactFrame) {
    struct Case {
        const char* what;
        int32_t targetMs;
        int32_t flushMs;     // -1: the Song's length
        int64_t targetFrame; // -1: the end
    };
    const Case cases[] = {
        {"inside a block", 777, 777, FrameAt(777)},
        {"on a whole number of frames", 1000, 1000, 44100},
        {"back to the start", 0, 0, 0},
        {"backwards from the middle", 20, 20, FrameAt(20)},
        {"a negative target plays from the start", -250, 0, 0},
        {"the length lands on its frame", -2, -1, -2},
        {"past the end ends the Song", 1 << 30, -1, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Connected anew for each case, because the checks below expect the recorded calls of this
        // playback alone, with a single Flush.
        module = ConnectFakeHost();
        int32_t lengthMs = ExpectedMilliseconds(reference.length);
        // A -2 in a case stands for the Song's length, which is known only after the render.
        // Rounding down twice can leave a short tail there: 1000 frames last 22 ms, and 22 ms is
        // frame 970, so 30 frames would still play.
        int32_t targetMs = test.targetMs == -2 ? lengthMs : test.targetMs;
        int64_t targetFrame = test.targetFrame == -1   ? songFrames
                              : test.targetFrame == -2 ? FrameAt(lengthMs)
                                                       : test.targetFrame;
        int32_t flushMs = test.flushMs == -1 ? lengthMs : test.flushMs;
        PlayUntilHeldInAWrite();
        // Asked for while the third Write is held, so the target takes effect after exactly three
        // blocks, wherever it lies.
        module->SetOutputTime(targetMs);
        ReleaseHeldCall();
        ASSERT_TRUE(EndMessageArrives(messageWaitMs));
        module->Stop();

        std::vector<uint8_t> tail = Slice(reference.pcm, targetFrame, songFrames);
        EXPECT_TRUE(WrittenBytes() == Joined(Start(), tail))
            << "the first blocks, then the Song from the target on";
        std::vector<HostCall> flushes = CallsNamed("Flush");
        ASSERT_EQ(flushes.size(), 1u);
        EXPECT_EQ(flushes[0].arguments, std::vector<int32_t>{flushMs});
        std::vector<std::string> order = CallOrder({"Write", "Flush"});
        // The index of the Flush equals the number of Writes before it: Write, Write, Write, Flush
        // gives 3.
        EXPECT_EQ(std::find(order.begin(), order.end(), "Flush") - order.begin(),
                  static_cast<ptrdiff_t>(writesBeforeSeek))
            << "the output is flushed before the first block from the target";

        // The visualisation's clock restarts at the target and counts the frames written.
        std::vector<HostCall> stamps = CallsNamed("SAAddPCMData");
        ASSERT_EQ(stamps.size(), CountCalls("Write"));
        for (size_t index = 0; index < stamps.size(); index++) {
            // A stamp is the time at which its block begins. The first three begin at frames 0,
            // 576 and 1152, so 0, 13 and 26 ms; after a seek to 777 ms the next two begin at
            // frames 34265 and 34841, so 776 and 790 ms.
            int64_t frame = index < writesBeforeSeek
                                ? static_cast<int64_t>(index) * blockFrames
                                : targetFrame + static_cast<int64_t>(index - writesBeforeSeek) *
                                                    blockFrames;
            EXPECT_EQ(stamps[index].arguments[2], MillisecondsAt(frame)) << "block " << index;
        }
        EXPECT_EQ(module->GetOutputTime(), MillisecondsAt(songFrames))
            << "the Song played to its end";
    }
}

TEST_F(Seek, PendingSeekAnswersItsTarget) {
    int32_t lengthMs = ExpectedMilliseconds(reference.length);
    PlayUntilHeldInAWrite();
    // The block held in Write already counts: 3 * 576 = 1728 frames, which is 39 ms.
    EXPECT_EQ(module->GetOutputTime(), MillisecondsAt(writesBeforeSeek * blockFrames));
    struct Step {
        int32_t targetMs;
        int32_t answer;
    };
    // The output thread is still held, so none of these is carried out before the next replaces
    // it. Targets outside the Song are answered with its nearer end.
    const Step burst[] = {{700, 700}, {-5, 0}, {lengthMs + 999, lengthMs}, {1200, 1200}};
    for (const Step& step : burst) {
        module->SetOutputTime(step.targetMs);
        EXPECT_EQ(module->GetOutputTime(), step.answer) << "after a seek to " << step.targetMs;
    }
    // Makes the output claim 300 ms written but not yet heard. That is subtracted from the clock
    // in normal play, and must leave a pending target alone.
    Script([] { fakeHost.writtenTime = 900; fakeHost.outputTime = 600; });
    EXPECT_EQ(module->GetOutputTime(), 1200) << "the output's buffer does not count while pending";
    ReleaseHeldCall();
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));

    std::vector<HostCall> flushes = CallsNamed("Flush");
    ASSERT_EQ(flushes.size(), 1u) << "a burst is taken as its last request";
    EXPECT_EQ(flushes[0].arguments, std::vector<int32_t>{1200});
    EXPECT_TRUE(WrittenBytes() == Joined(Start(), Slice(reference.pcm, FrameAt(1200), songFrames)));
    // With no seek pending, the 300 ms still in the output count again, so the answer lies that
    // far before the Song's end.
    EXPECT_EQ(module->GetOutputTime(), MillisecondsAt(songFrames) + 600 - 900);
}

TEST_F(Seek, SeekBeforeTheFirstBlockDropsTheBlockRenderedAhead) {
    // Without room no block can be written, so the seek is sure to come before the first Write.
    Script([] { fakeHost.room = 0; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    module->SetOutputTime(333);
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["Flush"] == 1; }))
        << "the output is flushed at once, room or not";
    EXPECT_EQ(CallsNamed("Flush")[0].arguments, std::vector<int32_t>{333});
    EXPECT_EQ(CountCalls("Write"), 0u);
    Script([] { fakeHost.room = ampleRoom; });
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    // No opening blocks are expected here: the very first byte written belongs to frame 14685,
    // which is 333 ms.
    EXPECT_TRUE(WrittenBytes() == Slice(reference.pcm, FrameAt(333), songFrames));
}

TEST_F(Seek, SeekWhilePausedMovesAndStaysPaused) {
    PlayUntilHeldInAWrite();
    module->Pause();
    module->SetOutputTime(450);
    // Set before the release, so that no block from the target can slip out and spoil the count of
    // three Writes below.
    Script([] { fakeHost.room = 0; }); // a paused output takes nothing more
    ReleaseHeldCall();
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["Flush"] == 1; }));
    EXPECT_EQ(module->IsPaused(), 1);
    // 450 ms is exactly frame 19845, so the round trip loses nothing and the answer is 450.
    EXPECT_EQ(module->GetOutputTime(), MillisecondsAt(FrameAt(450)));
    std::vector<HostCall> pauses = CallsNamed("Pause");
    ASSERT_EQ(pauses.size(), 1u) << "the seek neither pauses nor resumes the output";
    EXPECT_EQ(CountCalls("Write"), writesBeforeSeek);

    module->UnPause();
    Script([] { fakeHost.room = ampleRoom; });
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    EXPECT_TRUE(WrittenBytes() == Joined(Start(), Slice(reference.pcm, FrameAt(450), songFrames)));
}

TEST_F(Seek, SeekWhileDrainingPlaysAgainFromTheTarget) {
    // The output keeps reporting that it plays, which holds the playback in its draining stage
    // until the seek arrives.
    Script([] { fakeHost.playingPolls = playingForever; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["IsPlaying"] > 0; }));
    ASSERT_TRUE(WrittenBytes() == reference.pcm);
    module->SetOutputTime(1100);
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["Flush"] == 1; }));
    // Lets the output finish only after the Flush. Any earlier, the first draining could end the
    // playback before the seek was taken.
    Script([] { fakeHost.playingPolls = 0; });
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    EXPECT_FALSE(EndMessageArrives(0)) << "the end is announced once";
    // The whole Song is followed by a second run from frame 48510, which is 1100 ms.
    EXPECT_TRUE(WrittenBytes() ==
                Joined(reference.pcm, Slice(reference.pcm, FrameAt(1100), songFrames)));
}

TEST_F(Seek, StopWhileASeekIsPendingIsClean) {
    PlayUntilHeldInAWrite();
    module->SetOutputTime(900);
    // Stop runs on its own thread, leaving this one free to release the Write that the output
    // thread must leave before it can end.
    std::thread stopper([this] { module->Stop(); });
    // Waits until the stop request is visible, so that the output thread finds both the seek and
    // the stop when its Write returns.
    while (playback.stopRequested.load() == 0) {
        SleepMilliseconds(1);
    }
    ReleaseHeldCall();
    stopper.join();
    EXPECT_EQ(playback.outputThread, nullptr);
    EXPECT_EQ(playback.renderThread, nullptr);
    EXPECT_FALSE(EndMessageArrives(0));
    std::vector<uint8_t> written = WrittenBytes();
    std::vector<uint8_t> start = Start();
    // Only the opening blocks are compared; whether more was written after the release is left
    // open.
    ASSERT_GE(written.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), written.begin()));
}

// The clock counts frames: a block of 576 frames lasts 13.06 ms, not 13, and the short last
// block only its own frames.
TEST_F(Seek, ClockCountsFramesWithoutDrift) {
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    std::vector<HostCall> writes = CallsNamed("Write");
    int64_t frames = 0;
    for (const char* stage : {"SAAddPCMData", "VSAAddPCMData"}) {
        SCOPED_TRACE(stage);
        std::vector<HostCall> stamps = CallsNamed(stage);
        ASSERT_EQ(stamps.size(), writes.size());
        // Both stages are stamped for the same Writes, so the count starts over for each. It is
        // declared outside the loop so that the last total can be compared with the Song.
        frames = 0;
        for (size_t index = 0; index < stamps.size(); index++) {
            // Channels, bits per sample and the block's starting time. Adding 13 ms per block
            // would give 1300 ms at block 100, while 57600 frames give 1306.
            std::vector<int32_t> expected = {2, 16, MillisecondsAt(frames)};
            EXPECT_EQ(stamps[index].arguments, expected)
                << "block " << index;
            EXPECT_EQ(stamps[index].buffer, static_cast<const void*>(handoffChannel.blockBuffer));
            frames += writes[index].arguments[0] / frameBytes;
        }
    }
    EXPECT_EQ(frames, songFrames);
    EXPECT_EQ(module->GetOutputTime(), MillisecondsAt(songFrames));
}

// While the output drains, the thread polls it about every 10 ms instead of spinning.
TEST_F(Seek, DrainingPollsAtAPace) {
    Script([] { fakeHost.playingPolls = playingForever; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["IsPlaying"] > 0; }));
    // Only polls made during the sleep count. At one every 10 ms about 20 are expected, and the
    // limits leave room for a slow or busy machine.
    size_t before = CountCalls("IsPlaying");
    SleepMilliseconds(200);
    size_t polls = CountCalls("IsPlaying") - before;
    EXPECT_GT(polls, 0u);
    EXPECT_LT(polls, 40u) << "a spinning thread polls thousands of times in 200 ms";
}

} // namespace
