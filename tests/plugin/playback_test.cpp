// Playback through the module record against the scripted host: what Play, Stop and the
// OutputThread hand the output module and the host's stages, and when the end is announced.
#include <cstring>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "score_files.h"
#include "arrangement/constants.h"

using namespace trv;

namespace {

// A test writes a score to a temporary file, scripts how the fake host will answer and calls Play,
// which on success leaves an OutputThread running. That thread polls CanWrite for room, passes the
// block through the DSP stage if one is active, and hands it to Write; once the Song is over it
// polls IsPlaying until the output is idle and announces the end. Because it runs beside the test,
// answers are changed through Script and progress is awaited with WaitForHost or
// EndMessageArrives. Tests that need a final call list read it after the end message or after
// Stop.
constexpr uint32_t messageWaitMs = 30000;

// Connects a fresh fake host for each test and stops whatever is still playing afterwards, so no
// OutputThread runs on into the next test. Tests that loop over cases connect again for each case.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        module = ConnectFakeHost();
    }
    void TearDown() override {
        module->Stop();
    }
    // Waits until the whole Song has been written.
    bool WaitForBytes(size_t bytes) {
        // Counts all bytes written since the host was connected, so after a second Play the target
        // has to include those of the first Song.
        return WaitForHost([bytes] { return fakeHost.written.size() >= bytes; });
    }
    // Returns every recorded call without filtering by thread. The list is predictable only while
    // no OutputThread runs, as in the test that uses it.
    std::vector<std::string> HostThreadCallNames() {
        std::vector<std::string> names;
        for (const HostCall& call : RecordedCalls()) {
            names.push_back(call.name);
        }
        return names;
    }
    In_Module* module = nullptr;
};

TEST_F(Playback, WritesExactlyWhatTheRendererMakes) {
    struct Case {
        const char* what;
        const char* score;
        bool shorterThanABlock;
    };
    const Case cases[] = {
        {"many blocks", scaleScore, false},
        {"two voices", twoVoiceScore, false},
        {"one short block", oneShortBlockScore, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        module = ConnectFakeHost();
        std::string path = WriteTemporaryScore(test.score, "song.trv");
        DirectRender reference = RenderDirectly(path);
        ASSERT_GT(reference.length, 0u) << "the score must compile";
        // Guards the table itself: should the block size or a score change, a case that no longer
        // covers what its name says fails here.
        ASSERT_EQ(reference.length < static_cast<uint64_t>(blockBytes), test.shorterThanABlock);

        ASSERT_EQ(module->Play(path.c_str()), 0);
        ASSERT_TRUE(EndMessageArrives(messageWaitMs));
        module->Stop();

        std::vector<uint8_t> written = WrittenBytes();
        EXPECT_EQ(written.size(), reference.length);
        EXPECT_TRUE(written == reference.pcm) << "the PCM must arrive unchanged";
        std::vector<HostCall> writes = CallsNamed("Write");
        // Rounds up, so a short last block counts as one write: two blocks and 4 bytes give 3
        // writes, exactly two blocks give 2.
        ASSERT_EQ(writes.size(), (reference.length + blockBytes - 1) / blockBytes);
        // Skips the last write, which may be short. Adding to index rather than subtracting from
        // the unsigned size keeps an empty list from wrapping around.
        for (size_t index = 0; index + 1 < writes.size(); index++) {
            EXPECT_EQ(writes[index].arguments[0], blockBytes) << "write " << index;
        }
        EXPECT_GT(writes.back().arguments[0], 0) << "the empty end block is never written";
        // The output gets the channel's own buffer, so without a DSP stage the samples are not
        // copied once more on the way.
        EXPECT_EQ(writes.front().buffer, static_cast<const void*>(handoffChannel.blockBuffer));
    }
}

// A full disk behind a file writer, a device that went away: the output cannot take the block,
// and nothing after it can reach the listener, so the Song ends there.
TEST_F(Playback, TheFirstFailedWriteEndsTheSong) {
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    // More than four blocks means at least five writes if nothing failed, so stopping at two can
    // only be due to the failure.
    ASSERT_GT(CompiledBytes(path), 4u * blockBytes) << "the Song must go on after the failure";
    Script([] { fakeHost.failingWrite = 2; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(EndMessageArrives(messageWaitMs)) << "the host hears that the Song has ended";
    module->Stop();
    // The refused write is counted as a call but adds no bytes: two calls, one block taken.
    EXPECT_EQ(CountCalls("Write"), 2u) << "nothing is written after the failed write";
    EXPECT_EQ(WrittenBytes().size(), static_cast<size_t>(blockBytes));
}

TEST_F(Playback, PlayOpensTheOutputAndInformsTheHostInOrder) {
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    // A latency of 37 is easy to recognise when it comes back in SAVSAInit, and no room keeps
    // block writes out of the call list.
    Script([] { fakeHost.openResult = 37; fakeHost.room = 0; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    module->Stop();

    struct Expected {
        const char* name;
        std::vector<int32_t> arguments;
    };
    // SetInfo takes kilobits and kilohertz, both rounded down: 44100 * 16 * 2 = 1411200 bits a
    // second gives 1411, and 44100 Hz gives 44.
    const Expected expected[] = {
        {"Open", {44100, 2, 16, -1, -1}},
        {"SetInfo", {1411, 44, 2, 1}},
        {"SAVSAInit", {37, 44100}},      // the latency Open returned
        {"VSASetInfo", {44100, 2}},      // sample rate before channels
        {"SetVolume", {-666}},
    };
    std::vector<HostCall> hostCalls;
    for (const HostCall& call : RecordedCalls()) {
        // The OutputThread makes these two calls while it polls, as often as timing allows, so
        // they are left out before the order is compared.
        if (call.name != "CanWrite" && call.name != "dsp_isactive") {
            hostCalls.push_back(call);
        }
    }
    ASSERT_GE(hostCalls.size(), std::size(expected));
    for (size_t index = 0; index < std::size(expected); index++) {
        EXPECT_EQ(hostCalls[index].name, expected[index].name) << "call " << index;
        EXPECT_EQ(hostCalls[index].arguments, expected[index].arguments) << expected[index].name;
    }
    // Stop comes last and closes the output before it shuts the visualisation down. The size check
    // above makes the negative indices valid.
    EXPECT_EQ(hostCalls.end()[-2].name, "Close");
    EXPECT_EQ(hostCalls.end()[-1].name, "SAVSADeInit");
}

TEST_F(Playback, EndMessageWaitsUntilTheOutputHasPlayedEverything) {
    std::string path = WriteTemporaryScore(twoNoteScore, "two.trv");
    uint64_t bytes = CompiledBytes(path);
    ASSERT_GT(bytes, 0u);
    Script([] { fakeHost.playingPolls = playingForever; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(WaitForBytes(bytes));
    // Bytes written are not enough to go by: only a poll of IsPlaying shows that the thread has
    // left the writing loop and is draining.
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["IsPlaying"] > 0; }))
        << "the thread must poll the output once the Song has ended";
    EXPECT_FALSE(EndMessageArrives(50)) << "nothing may be announced while the output plays";

    Script([] { fakeHost.playingPolls = 3; });
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    std::vector<HostCall> polls = CallsNamed("IsPlaying");
    // The recorded argument of IsPlaying is the answer the host gave, 0 for idle.
    EXPECT_EQ(polls.back().arguments[0], 0) << "the last poll must have found the output idle";
    EXPECT_GE(polls.size(), 4u);
    EXPECT_FALSE(EndMessageArrives(0)) << "the end is announced once";
}

TEST_F(Playback, StopWhileDrainingAnnouncesNothing) {
    std::string path = WriteTemporaryScore(twoNoteScore, "two.trv");
    uint64_t bytes = CompiledBytes(path);
    Script([] { fakeHost.playingPolls = playingForever; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(WaitForBytes(bytes));
    ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["IsPlaying"] > 0; }));
    module->Stop();
    // No waiting time is needed: Stop returns only after the thread has ended, so a message would
    // already be there.
    EXPECT_FALSE(EndMessageArrives(0));
    size_t calls = RecordedCalls().size();
    EXPECT_EQ(RecordedCalls().back().name, "SAVSADeInit");
    EXPECT_EQ(RecordedCalls().size(), calls) << "no thread may be left calling the host";
}

TEST_F(Playback, FailedPlayStartsNothing) {
    struct Case {
        const char* what;
        std::string path;
        int32_t openResult;
        bool opens;
    };
    // Only the last case gets as far as the output; the others must fail while the score is read
    // or compiled, before Open.
    const Case cases[] = {
        {"missing file", TemporaryScoreFolder() + "/no-such-score.trv", 0, false},
        {"empty name", "", 0, false},
        {"bad score", WriteTemporaryScore(badScore, "bad.trv"), 0, false},
        {"empty score", WriteTemporaryScore("/ nothing but a comment\n", "empty.trv"), 0, false},
        {"output that cannot open", WriteTemporaryScore(scaleScore, "scale.trv"), -1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        module = ConnectFakeHost();
        Script([&] { fakeHost.openResult = test.openResult; });
        EXPECT_EQ(module->Play(test.path.c_str()), 1);
        EXPECT_EQ(module->GetLength(), 0) << "a Play that fails leaves no length";
        EXPECT_EQ(CountCalls("Open"), test.opens ? 1u : 0u);
        // The whole call list is then 0 or 1 entries long, which rules out SetInfo, SAVSAInit and
        // the rest without naming them.
        EXPECT_EQ(RecordedCalls().size(), CountCalls("Open")) << "nothing after a failed Open";
        EXPECT_EQ(playback.outputThread, nullptr);
        module->Stop();
        EXPECT_EQ(CountCalls("CanWrite"), 0u) << "no OutputThread may have run";
        // This one Close comes from the Stop above. The failed Play made none, as the count of all
        // calls before Stop has shown.
        EXPECT_EQ(CountCalls("Close"), 1u);
        EXPECT_EQ(CountCalls("SAVSADeInit"), 1u);
    }
}

TEST_F(Playback, NoScoreThatFailsOpensTheOutput) {
    for (const FailingScore& c : failingScores) {
        module = ConnectFakeHost();
        std::string path = WriteTemporaryScore(std::string(c.text));
        EXPECT_EQ(module->Play(path.c_str()), 1) << c.name;
        EXPECT_EQ(module->GetLength(), 0) << c.name;
        EXPECT_EQ(CountCalls("Open"), 0u) << c.name;
        module->Stop();
    }
}

TEST_F(Playback, PlayOfNoNameFails) {
    EXPECT_EQ(module->Play(nullptr), 1);
    EXPECT_EQ(CountCalls("Open"), 0u);
}

TEST_F(Playback, LengthFollowsTheLastPlay) {
    std::string good = WriteTemporaryScore(scaleScore, "scale.trv");
    uint64_t bytes = CompiledBytes(good);
    ASSERT_GT(bytes, 0u);
    // Nothing is ever written here, so the length can only come from compiling the score, not from
    // what has been played.
    Script([] { fakeHost.room = 0; });
    ASSERT_EQ(module->Play(good.c_str()), 0);
    EXPECT_EQ(module->GetLength(), ExpectedMilliseconds(bytes));
    module->Stop();
    EXPECT_EQ(module->GetLength(), ExpectedMilliseconds(bytes)) << "Stop keeps the length";

    std::string bad = WriteTemporaryScore(badScore, "bad.trv");
    // The host is not connected again in between, so the 0 has to come from the failed Play
    // clearing the earlier length.
    ASSERT_EQ(module->Play(bad.c_str()), 1);
    EXPECT_EQ(module->GetLength(), 0);
}

TEST_F(Playback, OutputTimeIsDecodePositionLessWhatIsStillBuffered) {
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    Script([] {
        fakeHost.room = 0; // nothing is requested, so decodePosition stays 0
        fakeHost.writtenTime = 500;
        fakeHost.outputTime = 380;
    });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    // The output has 500 - 380 = 120 ms still buffered, so at decode position 0 the answer is
    // -120; it is not raised to 0.
    EXPECT_EQ(module->GetOutputTime(), 380 - 500);
    std::vector<std::string> order;
    for (const HostCall& call : RecordedCalls()) {
        if (call.name == "GetWrittenTime" || call.name == "GetOutputTime") {
            order.push_back(call.name);
        }
    }
    // Also fails if either time is asked for twice. The parentheses keep the macro from splitting
    // the list at its comma.
    EXPECT_EQ(order, (std::vector<std::string>{"GetWrittenTime", "GetOutputTime"}));
}

TEST_F(Playback, ActiveDspStageGetsEveryBlockAndItsResultIsWritten) {
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    DirectRender reference = RenderDirectly(path);
    ASSERT_GT(reference.length, 0u);
    // The fake stage returns each frame twice, so its result differs from its input in length and
    // a block written unprocessed would show.
    Script([] { fakeHost.dspActive = 1; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));

    std::vector<HostCall> dsp = CallsNamed("dsp_dosamples");
    std::vector<HostCall> writes = CallsNamed("Write");
    ASSERT_EQ(dsp.size(), writes.size());
    for (size_t index = 0; index < dsp.size(); index++) {
        int32_t frames = dsp[index].arguments[0];
        EXPECT_EQ(dsp[index].arguments, (std::vector<int32_t>{frames, 16, 2, 44100}));
        // A stereo frame of 16-bit samples is 4 bytes, so 100 frames in become 200 out, or 800
        // bytes.
        EXPECT_EQ(writes[index].arguments[0], 8 * frames) << "twice the frames, 4 bytes each";
    }
    std::vector<uint8_t> written = WrittenBytes();
    ASSERT_EQ(written.size(), 2 * reference.pcm.size());
    // Source frame 3, bytes 12 to 15, must appear at bytes 24 to 27 and again at 28 to 31. The
    // size check above keeps these indices within the buffer.
    for (size_t frame = 0; frame < reference.pcm.size() / 4; frame++) {
        for (size_t copy = 0; copy < 2; copy++) {
            ASSERT_EQ(std::memcmp(&written[8 * frame + 4 * copy], &reference.pcm[4 * frame], 4), 0)
                << "frame " << frame;
        }
    }
}

TEST_F(Playback, DspResultIsKeptWithinTheBuffer) {
    struct Case {
        const char* what;
        int32_t claim;
        int32_t written;
    };
    // A claim of 100000 frames would mean 400000 bytes and is cut to the buffer's size. A negative
    // claim becomes 0, and Write is still called with that length.
    const Case cases[] = {
        {"more frames than the buffer holds", 100000, handoffBufferBytes},
        {"a negative count", -7, 0},
    };
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        module = ConnectFakeHost();
        Script([&] { fakeHost.dspActive = 1; fakeHost.dspClaim = test.claim; });
        ASSERT_EQ(module->Play(path.c_str()), 0);
        ASSERT_TRUE(EndMessageArrives(messageWaitMs));
        std::vector<HostCall> writes = CallsNamed("Write");
        // Without this the loop below would pass on an empty list.
        ASSERT_FALSE(writes.empty());
        for (const HostCall& write : writes) {
            ASSERT_EQ(write.arguments[0], test.written);
        }
        module->Stop();
    }
}

TEST_F(Playback, BlocksAreRequestedOnlyWhenTheOutputHasRoomForThem) {
    struct Case {
        const char* what;
        int32_t dspActive;
        int32_t scarceRoom; // too little: nothing may be requested
        int32_t enoughRoom;
    };
    // A DSP stage may return twice the frames, so with one active the thread waits for room for
    // two blocks. Each scarce value is a single byte short of the limit.
    const Case cases[] = {
        {"without DSP", 0, blockBytes - 1, blockBytes},
        {"with DSP, room for one block only", 1, 2 * blockBytes - 1, 2 * blockBytes},
    };
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        module = ConnectFakeHost();
        Script([&] { fakeHost.dspActive = test.dspActive; fakeHost.room = test.scarceRoom; });
        ASSERT_EQ(module->Play(path.c_str()), 0);
        // Several polls show that the thread has looked at the room and declined; checking
        // straight after Play could pass before it had run at all.
        ASSERT_TRUE(WaitForHost([] { return fakeHost.counts["CanWrite"] >= 3; }));
        EXPECT_EQ(CountCalls("Write"), 0u);
        EXPECT_EQ(CountCalls("SAAddPCMData"), 0u);
        // The room grows while the playback is running, so the thread has to keep polling rather
        // than decide once.
        Script([&] { fakeHost.room = test.enoughRoom; });
        EXPECT_TRUE(EndMessageArrives(messageWaitMs)) << "with room the Song plays to its end";
        module->Stop();
    }
}

TEST_F(Playback, PauseAndUnPauseReachTheOutput) {
    std::string path = WriteTemporaryScore(scaleScore, "scale.trv");
    Script([] { fakeHost.room = 0; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    EXPECT_EQ(module->IsPaused(), 0);
    module->Pause();
    EXPECT_EQ(module->IsPaused(), 1);
    module->UnPause();
    EXPECT_EQ(module->IsPaused(), 0);
    module->Pause();
    module->Stop();
    std::vector<HostCall> pauses = CallsNamed("Pause");
    // Stop follows the second Pause directly, and a count of three shows that it sends the output
    // no Pause call of its own.
    ASSERT_EQ(pauses.size(), 3u);
    EXPECT_EQ(pauses[0].arguments, std::vector<int32_t>{1});
    EXPECT_EQ(pauses[1].arguments, std::vector<int32_t>{0});
    EXPECT_EQ(pauses[2].arguments, std::vector<int32_t>{1});

    ASSERT_EQ(module->Play(path.c_str()), 0);
    // The playback before was stopped while paused, so this state would carry over if Play did not
    // clear it.
    EXPECT_EQ(module->IsPaused(), 0) << "a new Play starts unpaused";
}

TEST_F(Playback, VolumeAndPanPassThrough) {
    // The values include some outside the usual ranges, such as -666, to show that nothing is
    // clamped or scaled on the way. No Play comes first, since it would add a SetVolume of its
    // own.
    const int32_t values[] = {0, 255, -666, 127, -128};
    for (int32_t value : values) {
        module->SetVolume(value);
        module->SetPan(value);
    }
    std::vector<HostCall> volumes = CallsNamed("SetVolume");
    std::vector<HostCall> pans = CallsNamed("SetPan");
    ASSERT_EQ(volumes.size(), std::size(values));
    ASSERT_EQ(pans.size(), std::size(values));
    for (size_t index = 0; index < std::size(values); index++) {
        EXPECT_EQ(volumes[index].arguments, std::vector<int32_t>{values[index]});
        EXPECT_EQ(pans[index].arguments, std::vector<int32_t>{values[index]});
    }
}

TEST_F(Playback, PlayWithoutStopEndsTheEarlierPlaybackFirst) {
    std::string first = WriteTemporaryScore(scaleScore, "scale.trv");
    std::string second = WriteTemporaryScore(twoNoteScore, "two.trv");
    DirectRender reference = RenderDirectly(second);
    // Keeps the first Song from ever announcing its end, so the message awaited below can only be
    // that of the second.
    Script([] { fakeHost.playingPolls = playingForever; });
    ASSERT_EQ(module->Play(first.c_str()), 0);
    // Two blocks written prove that the first playback is really under way when the second Play
    // arrives.
    ASSERT_TRUE(WaitForHost([] { return fakeHost.written.size() >= 2 * blockBytes; }));

    ASSERT_EQ(module->Play(second.c_str()), 0);
    EXPECT_EQ(CountCalls("Close"), 1u) << "the earlier output is closed before the next opens";
    EXPECT_EQ(CountCalls("Open"), 2u);
    Script([] { fakeHost.playingPolls = 0; });
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    module->Stop();
    std::vector<uint8_t> written = WrittenBytes();
    ASSERT_GE(written.size(), reference.pcm.size());
    // How much of the first Song got out depends on timing, so the second is taken from the back.
    // The size check above keeps the start of this range inside the buffer.
    std::vector<uint8_t> secondSong(written.end() - static_cast<ptrdiff_t>(reference.pcm.size()),
                                    written.end());
    EXPECT_TRUE(secondSong == reference.pcm) << "the second Song plays whole and alone";
    EXPECT_LE(written.size() - reference.pcm.size(), CompiledBytes(first))
        << "before it, only a start of the first Song";
}

TEST_F(Playback, StopWithoutPlaybackStillClosesTheOutput) {
    module->Stop();
    module->Stop();
    // Stop does not remember that it has already closed the output: each call makes the same two
    // host calls in the same order.
    std::vector<std::string> expected = {"Close", "SAVSADeInit", "Close", "SAVSADeInit"};
    EXPECT_EQ(HostThreadCallNames(), expected);
}

} // namespace
