// The ALSA output module through the real library, on the test card, which plays in real time
// and records what it played: the room it reports, the end of playing, the clock, Flush, both
// kinds of pause, volume, underruns and devices that fail. Every check is on bytes and on
// relations between times, never on how long something took.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "alsa_output.h"
#include "play_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t blockBytes = 2304;
constexpr auto patience = std::chrono::seconds(10);

Out_Module* const output = AlsaOutputModule();

// Frames that differ from each other, so that a lost, repeated or reordered frame shows.
std::vector<uint8_t> Pattern(uint32_t frames, uint32_t seed) {
    std::vector<uint8_t> bytes(frames * pcmBytesPerFrame);
    for (uint32_t frame = 0; frame < frames; frame++) {
        int16_t left = static_cast<int16_t>(frame * 3 + seed);
        int16_t right = static_cast<int16_t>(~(frame * 5 + seed));
        std::memcpy(&bytes[frame * pcmBytesPerFrame], &left, 2);
        std::memcpy(&bytes[frame * pcmBytesPerFrame + 2], &right, 2);
    }
    return bytes;
}

uint32_t FramesOfMs(uint32_t ms) {
    return pcmSampleRate * ms / 1000;
}

struct Card {
    std::string file; // what the card played
    int32_t latency;  // what Open returned
};

Card OpenCard(const std::string& name, const std::string& options = "") {
    std::string file = TestDirectory() + "/" + name + ".played";
    std::filesystem::remove(file);
    PrepareAlsaOutput(FakeCardDevice(file, options));
    return Card{file, output->Open(44100, 2, 16, -1, -1)};
}

// Writes as the OutputThread does: a block whenever CanWrite reports room for it.
bool WritePaced(const std::vector<uint8_t>& bytes) {
    Clock::time_point deadline = Clock::now() + patience;
    size_t offset = 0;
    while (offset < bytes.size() && Clock::now() < deadline) {
        int32_t count = static_cast<int32_t>(std::min<size_t>(blockBytes, bytes.size() - offset));
        if (output->CanWrite() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        output->Write(reinterpret_cast<char*>(const_cast<uint8_t*>(&bytes[offset])), count);
        offset += static_cast<size_t>(count);
    }
    return offset == bytes.size();
}

// Asks IsPlaying until it answers 0, as the OutputThread does at the end of a Song.
bool PlaysToEnd() {
    Clock::time_point deadline = Clock::now() + patience;
    while (output->IsPlaying() != 0) {
        if (Clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

// Waits until the clock has moved past ms, so that the card is known to be playing.
bool PlaysPast(int32_t ms) {
    Clock::time_point deadline = Clock::now() + patience;
    while (output->GetOutputTime() <= ms) {
        output->IsPlaying();
        if (Clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

int32_t MsOfBytes(size_t bytes) {
    return static_cast<int32_t>(bytes / pcmBytesPerFrame * 1000 / pcmSampleRate);
}

TEST(AlsaOutput, OpenReportsTheBufferAsLatencyAndItAsRoom) {
    Card card = OpenCard("latency");
    ASSERT_TRUE(AlsaOutputError().empty()) << AlsaOutputError();
    EXPECT_GE(card.latency, 400);
    EXPECT_LE(card.latency, 600);
    int32_t room = output->CanWrite();
    EXPECT_EQ(MsOfBytes(static_cast<size_t>(room)), card.latency);
    EXPECT_EQ(output->GetOutputTime(), 0);
    EXPECT_EQ(output->GetWrittenTime(), 0);
    EXPECT_EQ(output->IsPlaying(), 0) << "nothing written, nothing to play";
    output->Close();
}

// Until the buffer is half full the card does not start, so the room is exactly what is left.
TEST(AlsaOutput, CanWriteIsTheRoomLeftInTheBuffer) {
    OpenCard("room");
    int32_t room = output->CanWrite();
    std::vector<uint8_t> bytes = Pattern(3 * blockBytes / pcmBytesPerFrame, 1);
    output->Write(reinterpret_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(output->CanWrite(), room - static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(output->GetWrittenTime(), MsOfBytes(bytes.size()));
    DropAlsaOutputAtClose();
    output->Close();
}

TEST(AlsaOutput, PlaysEveryFrameInOrderAndStopsPlayingAtTheEnd) {
    struct Case {
        const char* name;
        uint32_t ms; // below half the buffer: started only by IsPlaying; above: by filling
    };
    const Case cases[] = {{"short", 120}, {"long", 900}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Card card = OpenCard(test.name);
        std::vector<uint8_t> bytes = Pattern(FramesOfMs(test.ms), 7);
        ASSERT_TRUE(WritePaced(bytes));
        int32_t written = output->GetWrittenTime();
        EXPECT_EQ(written, MsOfBytes(bytes.size()));
        int32_t last = 0;
        Clock::time_point deadline = Clock::now() + patience;
        while (output->IsPlaying() != 0 && Clock::now() < deadline) {
            int32_t now = output->GetOutputTime();
            EXPECT_GE(now, last) << "the clock never runs back";
            EXPECT_LE(now, written) << "nothing plays before it is written";
            last = now;
        }
        EXPECT_EQ(output->GetOutputTime(), written) << "everything played";
        output->Close();
        EXPECT_EQ(ReadBytes(card.file), bytes);
    }
}

TEST(AlsaOutput, FlushDropsWhatIsBufferedAndRestartsTheClock) {
    Card card = OpenCard("flush");
    std::vector<uint8_t> before = Pattern(FramesOfMs(400), 11);
    std::vector<uint8_t> after = Pattern(FramesOfMs(200), 23);
    ASSERT_TRUE(WritePaced(before));
    ASSERT_TRUE(PlaysPast(50));
    output->Flush(7000);
    EXPECT_EQ(output->GetWrittenTime(), 7000);
    EXPECT_EQ(output->GetOutputTime(), 7000);
    ASSERT_TRUE(WritePaced(after));
    EXPECT_EQ(output->GetWrittenTime(), 7000 + MsOfBytes(after.size()));
    ASSERT_TRUE(PlaysToEnd());
    EXPECT_EQ(output->GetOutputTime(), 7000 + MsOfBytes(after.size()));
    output->Close();
    std::vector<uint8_t> played = ReadBytes(card.file);
    ASSERT_GT(played.size(), after.size());
    size_t heardBefore = played.size() - after.size();
    EXPECT_LT(heardBefore, before.size()) << "the buffered rest was dropped";
    std::vector<uint8_t> expected(before.begin(), before.begin() + heardBefore);
    EXPECT_EQ(played, Joined(expected, after));
}

// A card that pauses stops in place; one that cannot has its buffer dropped and the unplayed
// frames given again. Either way the listener hears every frame once, and the clock stands.
TEST(AlsaOutput, PauseStopsTheClockAndLosesNothing) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {{"pausing card", ",PAUSE=1"}, {"card without pause", ",PAUSE=0"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Card card = OpenCard("pause", test.options);
        std::vector<uint8_t> bytes = Pattern(FramesOfMs(700), 5);
        std::vector<uint8_t> first(bytes.begin(), bytes.begin() + bytes.size() / 2);
        std::vector<uint8_t> second(bytes.begin() + bytes.size() / 2, bytes.end());
        ASSERT_TRUE(WritePaced(first));
        ASSERT_TRUE(PlaysPast(30));
        EXPECT_EQ(output->Pause(1), 0);
        int32_t pausedAt = output->GetOutputTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(output->GetOutputTime(), pausedAt);
        EXPECT_EQ(output->CanWrite(), 0) << "nothing is taken while paused";
        EXPECT_NE(output->IsPlaying(), 0) << "the paused audio still remains";
        EXPECT_EQ(output->GetOutputTime(), pausedAt);
        EXPECT_EQ(output->Pause(0), 1);
        ASSERT_TRUE(WritePaced(second));
        ASSERT_TRUE(PlaysToEnd());
        output->Close();
        EXPECT_EQ(ReadBytes(card.file), bytes);
        EXPECT_TRUE(AlsaOutputError().empty()) << AlsaOutputError();
    }
}

TEST(AlsaOutput, FlushWhilePausedStaysPaused) {
    Card card = OpenCard("flush-paused", ",PAUSE=0");
    std::vector<uint8_t> after = Pattern(FramesOfMs(100), 3);
    ASSERT_TRUE(WritePaced(Pattern(FramesOfMs(600), 9)));
    output->Pause(1);
    output->Flush(2000);
    EXPECT_EQ(output->CanWrite(), 0);
    EXPECT_EQ(output->GetOutputTime(), 2000);
    output->Pause(0);
    ASSERT_TRUE(WritePaced(after));
    ASSERT_TRUE(PlaysToEnd());
    output->Close();
    std::vector<uint8_t> played = ReadBytes(card.file);
    ASSERT_GE(played.size(), after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), played.end() - after.size()));
}

// The host's 0-255 scale, applied to what is written from then on; -666 leaves it.
TEST(AlsaOutput, VolumeScalesTheSamples) {
    struct Case {
        int32_t volume;
        int16_t in;
        int16_t out;
    };
    const Case cases[] = {{255, 32767, 32767},  {255, -32768, -32768}, {128, 1000, 501},
                          {-666, 1000, 501},    {128, -32768, -16448}, {0, 12345, 0},
                          {300, 100, 100},      {-5, 100, 0}};
    Card card = OpenCard("volume");
    std::vector<uint8_t> expected;
    for (const Case& test : cases) {
        output->SetVolume(test.volume);
        int16_t frame[2] = {test.in, test.in};
        output->Write(reinterpret_cast<char*>(frame), sizeof frame);
        int16_t scaled[2] = {test.out, test.out};
        expected.insert(expected.end(), reinterpret_cast<uint8_t*>(scaled),
                        reinterpret_cast<uint8_t*>(scaled) + sizeof scaled);
    }
    ASSERT_TRUE(PlaysToEnd());
    output->Close();
    output->SetVolume(255);
    EXPECT_EQ(ReadBytes(card.file), expected);
}

// The card runs dry in the middle; the module makes it ready again and nothing is lost.
TEST(AlsaOutput, AnUnderrunIsRecovered) {
    Card card = OpenCard("underrun");
    std::vector<uint8_t> first = Pattern(FramesOfMs(60), 2);
    std::vector<uint8_t> second = Pattern(FramesOfMs(60), 4);
    ASSERT_TRUE(WritePaced(first));
    EXPECT_NE(output->IsPlaying(), 0) << "started";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(WritePaced(second));
    ASSERT_TRUE(PlaysToEnd());
    EXPECT_TRUE(AlsaOutputError().empty()) << AlsaOutputError();
    output->Close();
    EXPECT_EQ(ReadBytes(card.file), Joined(first, second));
}

// A card that goes away or stops moving ends playback with a message; nothing waits for it.
TEST(AlsaOutput, AFailingCardEndsPlaybackWithAMessage) {
    struct Case {
        const char* name;
        const char* options;
        const char* message;
    };
    const Case cases[] = {
        {"gone", ",GONE=100", "the sound device failed: No such device"},
        {"stalled", ",STALL=100", "the sound device stopped playing"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OpenCard(test.name, test.options);
        ASSERT_TRUE(WritePaced(Pattern(FramesOfMs(400), 1)));
        Clock::time_point deadline = Clock::now() + patience;
        while (output->IsPlaying() != 0 && Clock::now() < deadline) {
        }
        EXPECT_EQ(AlsaOutputError(), test.message);
        EXPECT_EQ(output->IsPlaying(), 0);
        EXPECT_EQ(output->CanWrite(), 0);
        Clock::time_point closing = Clock::now();
        output->Close();
        EXPECT_LT(Clock::now() - closing, patience);
    }
}

TEST(AlsaOutput, OpenFailuresAreNamed) {
    struct Case {
        const char* name;
        std::string device;
        int32_t rate;
        const char* message;
    };
    std::string card = FakeCardDevice(TestDirectory() + "/refused.played");
    const Case cases[] = {
        {"unknown name", "nosuchdevice", 44100, "no such sound device in the ALSA configuration"},
        {"busy card", card + ",REFUSE=1", 44100,
         "cannot open the sound device: Device or resource busy"},
        {"other format", card, 48000,
         "the plug-in asked for an output format other than 44,100 Hz 16-bit stereo"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PrepareAlsaOutput(test.device);
        EXPECT_LT(output->Open(test.rate, 2, 16, -1, -1), 0);
        EXPECT_EQ(AlsaOutputError(), test.message);
        EXPECT_EQ(output->CanWrite(), 0);
        EXPECT_EQ(output->IsPlaying(), 0);
        output->Close();
    }
}

// Close plays what is left; after DropAlsaOutputAtClose it stops at once.
TEST(AlsaOutput, CloseDrainsUnlessToldToDrop) {
    std::vector<uint8_t> bytes = Pattern(FramesOfMs(300), 8);
    Card drained = OpenCard("drained");
    ASSERT_TRUE(WritePaced(bytes));
    output->Close();
    EXPECT_EQ(ReadBytes(drained.file), bytes);

    Card dropped = OpenCard("dropped");
    ASSERT_TRUE(WritePaced(bytes));
    ASSERT_TRUE(PlaysPast(20));
    DropAlsaOutputAtClose();
    output->Close();
    std::vector<uint8_t> played = ReadBytes(dropped.file);
    EXPECT_LT(played.size(), bytes.size());
    EXPECT_TRUE(StartsWith(bytes, played));
}

} // namespace
