// Extended read: the PCM a host pulls through a handle is what Play hands the output module,
// through one handle or many at once, from any position, and a handle stops when told to.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <utime.h>

#include <gtest/gtest.h>

#include "arrangement/constants.h"
#include "fake_host.h"
#include "plugin/winamp.h"
#include "score_files.h"

using namespace trv;

namespace {

constexpr uint32_t messageWaitMs = 30000;

// Every example and every pinned fixture.
std::vector<std::string> AllScores() {
    std::vector<std::string> paths;
    for (const char* folder : {"/examples", "/tests/pins/scores"}) {
        std::string path = TRV_SOURCE_DIR + std::string(folder);
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.path().extension() == ".trv") {
                paths.push_back(entry.path().string());
            }
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What Play writes to the output module for the file.
std::vector<uint8_t> PlayedBytes(const std::string& path) {
    In_Module* module = ConnectFakeHost();
    EXPECT_EQ(module->Play(path.c_str()), 0) << path;
    EXPECT_TRUE(EndMessageArrives(messageWaitMs)) << path;
    module->Stop();
    return WrittenBytes();
}

struct OpenedRead {
    intptr_t handle;
    int size, bps, nch, srate;
};

OpenedRead Open(const std::string& path) {
    OpenedRead read{0, -2, -2, -2, -2};
    read.handle = winampGetExtendedRead_open(path.c_str(), &read.size, &read.bps, &read.nch,
                                             &read.srate);
    return read;
}

// Reads to the end in requests of chunkBytes, which need not be whole frames, into a buffer
// that starts offset bytes into an allocation, so that unaligned destinations are used too.
std::vector<uint8_t> ReadToEnd(intptr_t handle, size_t chunkBytes, size_t offset = 0) {
    std::vector<uint8_t> pcm;
    std::vector<char> buffer(chunkBytes + offset);
    for (;;) {
        size_t got = winampGetExtendedRead_getData(handle, buffer.data() + offset, chunkBytes,
                                                   nullptr);
        EXPECT_EQ(got % bytesPerFrame, 0u) << "whole frames only";
        EXPECT_LE(got, chunkBytes);
        if (got == 0) {
            return pcm;
        }
        pcm.insert(pcm.end(), buffer.begin() + offset, buffer.begin() + offset + got);
    }
}

TEST(ExtendedRead, GivesPlaysBytesForEveryScore) {
    struct Request {
        size_t bytes;
        size_t offset;
    };
    const Request requests[] = {{blockBytes, 0}, {65536, 1}, {4 * 1000 + 3, 2}};
    for (const std::string& path : AllScores()) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> played = PlayedBytes(path);
        ASSERT_FALSE(played.empty());
        for (const Request& request : requests) {
            SCOPED_TRACE(request.bytes);
            OpenedRead read = Open(path);
            ASSERT_NE(read.handle, 0);
            EXPECT_EQ(read.size, static_cast<int>(played.size()));
            EXPECT_EQ(read.bps, 16);
            EXPECT_EQ(read.nch, 2);
            EXPECT_EQ(read.srate, 44100);
            EXPECT_TRUE(ReadToEnd(read.handle, request.bytes, request.offset) == played);
            winampGetExtendedRead_close(read.handle);
        }
    }
}

TEST(ExtendedRead, HandlesOnManyThreadsStayApart) {
    std::vector<std::string> paths = AllScores();
    std::vector<DirectRender> references;
    for (const std::string& path : paths) {
        references.push_back(RenderDirectly(path));
    }
    // Two readers per score, all at once, each with handles of its own.
    std::vector<std::vector<uint8_t>> results(2 * paths.size());
    std::vector<std::thread> readers;
    for (size_t index = 0; index < results.size(); ++index) {
        readers.emplace_back([&, index] {
            OpenedRead read = Open(paths[index / 2]);
            if (read.handle != 0) {
                results[index] = ReadToEnd(read.handle, index % 2 == 0 ? 8192 : 1236);
                winampGetExtendedRead_close(read.handle);
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (size_t index = 0; index < results.size(); ++index) {
        EXPECT_TRUE(results[index] == references[index / 2].pcm) << paths[index / 2];
    }
}

TEST(ExtendedRead, SetTimeGivesTheTailFromThatFrame) {
    std::string path = std::string(TRV_SOURCE_DIR) + "/examples/groove.trv";
    DirectRender reference = RenderDirectly(path);
    ASSERT_GT(reference.length, 0u);
    int32_t lengthMs = static_cast<int32_t>(reference.length / bytesPerFrame * 10 / framesPerTenMs);
    const int32_t times[] = {0, 1, 7, 10, 333, 1234, 5001, lengthMs / 2, lengthMs - 1, lengthMs,
                             lengthMs + 1, lengthMs + 60000, 20, 0};
    OpenedRead read = Open(path);
    ASSERT_NE(read.handle, 0);
    std::vector<char> buffer(20000);
    for (int32_t ms : times) {
        SCOPED_TRACE(ms);
        // Read a little first, so that each move starts from somewhere else.
        winampGetExtendedRead_getData(read.handle, buffer.data(), buffer.size(), nullptr);
        ASSERT_EQ(winampGetExtendedRead_setTime(read.handle, ms), 1);
        uint64_t frame = static_cast<uint64_t>(ms) * 441 / 10;
        uint64_t start = std::min<uint64_t>(frame * bytesPerFrame, reference.pcm.size());
        std::vector<uint8_t> tail = ReadToEnd(read.handle, 30000);
        ASSERT_EQ(tail.size(), reference.pcm.size() - start);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.pcm.begin() + start));
    }
    EXPECT_EQ(winampGetExtendedRead_setTime(read.handle, -1), 0) << "no time before the start";
    winampGetExtendedRead_close(read.handle);
}

// A reader that skips ahead, as several readers sharing out one file do: each setTime lands
// ahead of what was read (just after it, on it, far ahead, past the end) or, last, behind it,
// and the second of PCM read from there is the Song's.
TEST(ExtendedRead, SetTimeForwardGivesTheSameFrames) {
    constexpr size_t secondBytes = 44100 * bytesPerFrame;
    for (const std::string& path : AllScores()) {
        SCOPED_TRACE(path);
        DirectRender reference = RenderDirectly(path);
        ASSERT_GT(reference.length, 0u);
        int32_t lengthMs =
            static_cast<int32_t>(reference.length / bytesPerFrame * 10 / framesPerTenMs);
        const struct {
            int32_t ms;
            size_t bytes;
        } reads[] = {
            {10, secondBytes + 4},      // ends one frame past 1010 ms
            {1020, secondBytes},        // just after it; ends on 2020 ms
            {2020, secondBytes + 4},    // on it
            {3040, secondBytes + 4},    // after it
            {lengthMs / 2, secondBytes}, {std::max(lengthMs - 500, 0), secondBytes}, // far; the end
            {lengthMs, secondBytes},    {lengthMs + 1000, secondBytes}, // at and past the end
            {20, secondBytes},          // back
        };
        OpenedRead read = Open(path);
        ASSERT_NE(read.handle, 0);
        std::vector<uint8_t> buffer(secondBytes + 4);
        for (const auto& step : reads) {
            SCOPED_TRACE(step.ms);
            ASSERT_EQ(winampGetExtendedRead_setTime(read.handle, step.ms), 1);
            uint64_t frame = uint64_t{static_cast<uint32_t>(step.ms)} * framesPerTenMs / 10;
            size_t start = static_cast<size_t>(
                std::min<uint64_t>(frame * bytesPerFrame, reference.pcm.size()));
            size_t expected = std::min(step.bytes, reference.pcm.size() - start);
            size_t got = winampGetExtendedRead_getData(
                read.handle, reinterpret_cast<char*>(buffer.data()), step.bytes, nullptr);
            ASSERT_EQ(got, expected);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got),
                                   reference.pcm.begin() + static_cast<ptrdiff_t>(start)));
        }
        winampGetExtendedRead_close(read.handle);
    }
}

// Whole notes of half a minute each: the slowest tempo and the finest steps.
std::string LongScore(int32_t wholeNotes) {
    std::string score = "=FE NT W";
    for (int32_t note = 0; note < wholeNotes; ++note) {
        score += " 1";
    }
    return score + "\n";
}

TEST(ExtendedRead, KillswitchStopsARead) {
    std::string path = WriteTemporaryScore(LongScore(20), "long.trv");
    OpenedRead read = Open(path);
    ASSERT_NE(read.handle, 0);
    ASSERT_GT(read.size, 100'000'000) << "the Song must take a while to render";
    std::vector<char> whole(static_cast<size_t>(read.size));

    int killswitch = 1;
    EXPECT_EQ(winampGetExtendedRead_getData(read.handle, whole.data(), whole.size(), &killswitch),
              0u)
        << "a set killswitch reads nothing";

    killswitch = 0;
    std::thread killer([&killswitch] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::atomic_ref<int>(killswitch).store(1);
    });
    size_t got =
        winampGetExtendedRead_getData(read.handle, whole.data(), whole.size(), &killswitch);
    killer.join();
    EXPECT_LT(got, whole.size()) << "the read must stop before the end";
    EXPECT_EQ(got % bytesPerFrame, 0u);

    // What was read is the Song's beginning, and the read goes on from where it stopped.
    OpenedRead fresh = Open(path);
    std::vector<char> expected(got + 4 * 4410);
    ptrdiff_t gotAt = static_cast<ptrdiff_t>(got);
    ASSERT_EQ(
        winampGetExtendedRead_getData(fresh.handle, expected.data(), expected.size(), nullptr),
        expected.size());
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + gotAt, expected.begin()));
    std::vector<char> next(4 * 4410);
    ASSERT_EQ(winampGetExtendedRead_getData(read.handle, next.data(), next.size(), nullptr),
              next.size());
    EXPECT_TRUE(std::equal(next.begin(), next.end(), expected.begin() + gotAt));
    winampGetExtendedRead_close(fresh.handle);
    winampGetExtendedRead_close(read.handle);
}

TEST(ExtendedRead, AHandleOutlivesPlaybackOfAnotherFile) {
    std::string path = std::string(TRV_SOURCE_DIR) + "/examples/melody.trv";
    std::string other = WriteTemporaryScore(scaleScore, "other.trv");
    DirectRender reference = RenderDirectly(path);
    OpenedRead read = Open(path);
    ASSERT_NE(read.handle, 0);
    std::vector<uint8_t> pcm(reference.pcm.size() / 2 / 4 * 4);
    ASSERT_EQ(winampGetExtendedRead_getData(read.handle, reinterpret_cast<char*>(pcm.data()),
                                            pcm.size(), nullptr),
              pcm.size());

    In_Module* module = ConnectFakeHost();
    ASSERT_EQ(module->Play(other.c_str()), 0);
    std::vector<uint8_t> rest = ReadToEnd(read.handle, 7000); // while the other file plays
    ASSERT_TRUE(EndMessageArrives(messageWaitMs));
    module->Stop();
    pcm.insert(pcm.end(), rest.begin(), rest.end());
    EXPECT_TRUE(pcm == reference.pcm);
    EXPECT_TRUE(WrittenBytes() == RenderDirectly(other).pcm) << "the playback is not disturbed";
    winampGetExtendedRead_close(read.handle);
}

// Handles on one file share its loaded score while the file stays as it was; a handle opened
// after the file changed reads the new Song, and one opened before reads on in the old one.
TEST(ExtendedRead, AHandleReadsTheFileAsItWasWhenOpened) {
    std::string path = WriteTemporaryScore(scaleScore, "changing.trv");
    std::vector<uint8_t> oldPcm = RenderDirectly(path).pcm;
    OpenedRead before = Open(path);
    OpenedRead alongside = Open(path);
    ASSERT_NE(before.handle, 0);
    ASSERT_NE(alongside.handle, 0);
    std::vector<uint8_t> start = ReadToEnd(alongside.handle, 1000);
    winampGetExtendedRead_close(alongside.handle);

    WriteTemporaryScore(twoVoiceScore, "changing.trv");
    utimbuf later{2000000, 2000000};
    ASSERT_EQ(utime(path.c_str(), &later), 0);
    OpenedRead after = Open(path);
    ASSERT_NE(after.handle, 0);
    EXPECT_TRUE(ReadToEnd(after.handle, 4096) == RenderDirectly(path).pcm);
    EXPECT_TRUE(ReadToEnd(before.handle, 4096) == oldPcm);
    EXPECT_TRUE(start == oldPcm);
    winampGetExtendedRead_close(after.handle);
    winampGetExtendedRead_close(before.handle);
}

TEST(ExtendedRead, OpenRefusesWhatCannotBeDecoded) {
    std::vector<std::string> paths = {TemporaryScoreFolder() + "/missing.trv",
                                      TemporaryScoreFolder(),
                                      WriteTemporaryScore("V1\n", "nothing-to-play.trv")};
    for (const FailingScore& failing : failingScores) {
        paths.push_back(WriteTemporaryScore(std::string(failing.text)));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        OpenedRead read = Open(path);
        EXPECT_EQ(read.handle, 0);
        EXPECT_EQ(read.size, -2) << "nothing is reported for a file that is refused";
    }
    EXPECT_EQ(winampGetExtendedRead_open(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(winampGetExtendedRead_openW(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(winampGetExtendedRead_getData(0, nullptr, 4, nullptr), 0u);
    EXPECT_EQ(winampGetExtendedRead_setTime(0, 0), 0);
    winampGetExtendedRead_close(0);
}

TEST(ExtendedRead, SizeIsUnknownPastTheLargestInt) {
    // 420 whole notes: past 2 GiB of PCM.
    std::string path = WriteTemporaryScore(LongScore(420), "huge.trv");
    OpenedRead read = Open(path);
    ASSERT_NE(read.handle, 0);
    EXPECT_EQ(read.size, -1);
    ASSERT_GT(CompiledBytes(path), static_cast<uint64_t>(INT32_MAX));
    winampGetExtendedRead_close(read.handle);
}

TEST(ExtendedRead, WideNamesOpenTheSameFile) {
    std::string path = WriteTemporaryScore(twoVoiceScore, wideScoreNameUtf8);
    std::wstring wide = WidePath(wideScoreName);
    int size = 0;
    intptr_t handle = winampGetExtendedRead_openW(wide.c_str(), &size, nullptr, nullptr, nullptr);
    ASSERT_NE(handle, 0);
    std::vector<uint8_t> pcm = ReadToEnd(handle, 4096);
    EXPECT_EQ(static_cast<int>(pcm.size()), size);
    EXPECT_TRUE(pcm == RenderDirectly(path).pcm);
    winampGetExtendedRead_close(handle);
}

} // namespace
