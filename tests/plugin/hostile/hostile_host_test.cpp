// Hosts that break the media player's contract, loading the built library as a player does: a
// Quit with a playback still running followed by unloading the library, Play before Init, Play
// and Stop called from two threads at once, and extended-read handles closed twice, never
// opened, or read after their close. The plug-in must neither crash nor leave a thread behind.
#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/temporary_scores.h"
#include "host_wiring.h"

using namespace trv;

namespace {

const std::string libraryPath = TRV_BINARY_DIR "/bin/in_trv.so";
// Long enough that no playback reaches its end while a test runs: hours of Song from a few
// hundred bytes.
const std::string longScore = [] {
    std::string body;
    for (int32_t bar = 0; bar < 32; bar++) {
        body += "V1 W:.1 V2 W:.5 M ";
    }
    return "=FF NT (" + body + ")9\n";
}();
constexpr const char* shortScore = "Q0 1 2 3 M\n";
// Time for threads left running in an unloaded library to fault.
constexpr uint32_t faultWaitMs = 300;
constexpr int32_t raceRounds = 200;
constexpr int32_t startWaits = 10000; // ms for a playback to write its first block

// An output module that takes everything at once, counting what it was given.
std::atomic<int64_t> writtenBytes{0};
int32_t Open(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}
void Close() {}
int32_t Write(char*, int32_t length) {
    writtenBytes += length;
    return 0;
}
int32_t CanWrite() {
    return 1 << 16;
}
int32_t IsPlaying() {
    return 0;
}
int32_t Pause(int32_t) {
    return 0;
}
void Nothing() {}
void NoWindow(void*) {}
void SetLevel(int32_t) {}
void Flush(int32_t) {}
int32_t Time() {
    return 0;
}
char outputName[] = "hostile output";
Out_Module output = {
    .version = 0x10,
    .description = outputName,
    .id = 0,
    .hMainWindow = nullptr,
    .hDllInstance = nullptr,
    .Config = NoWindow,
    .About = NoWindow,
    .Init = Nothing,
    .Quit = Nothing,
    .Open = Open,
    .Close = Close,
    .Write = Write,
    .CanWrite = CanWrite,
    .IsPlaying = IsPlaying,
    .Pause = Pause,
    .SetVolume = SetLevel,
    .SetPan = SetLevel,
    .Flush = Flush,
    .GetOutputTime = Time,
    .GetWrittenTime = Time,
};

bool LibraryIsLoaded() {
    void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// The library as a player loads it, one that really unloads it on dlclose; its host members
// filled but Init not called.
class HostileHost : public ::testing::Test {
protected:
    void SetUp() override {
        window = CreateMessageWindow();
        library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto getModule = Export<In_Module* (*)()>("winampGetInModule2");
        ASSERT_NE(getModule, nullptr);
        module = getModule();
        ConnectHost(module, window, nullptr, &output, passiveStages);
    }
    void TearDown() override {
        if (library != nullptr) {
            dlclose(library);
        }
    }
    template <typename Function> Function Export(const char* name) {
        return reinterpret_cast<Function>(dlsym(library, name));
    }
    void* window = nullptr;
    void* library = nullptr;
    In_Module* module = nullptr;
};

TEST_F(HostileHost, QuitWithPlaybackRunningEndsItBeforeTheLibraryGoes) {
    module->Init();
    std::string score = WriteTemporaryScore(longScore, "long.trv");
    ASSERT_EQ(module->Play(score.c_str()), 0);
    int64_t before = writtenBytes.load();
    for (int32_t wait = 0; wait < startWaits && writtenBytes.load() == before; wait++) {
        SleepMilliseconds(1);
    }
    ASSERT_NE(writtenBytes.load(), before) << "the playback never started";
    module->Quit();
    int64_t atQuit = writtenBytes.load();
    dlclose(library);
    library = nullptr;
    EXPECT_FALSE(LibraryIsLoaded()) << "the library must really go for this host to be hostile";
    SleepMilliseconds(faultWaitMs);
    EXPECT_EQ(writtenBytes.load(), atQuit) << "a playback thread wrote after Quit";
}

TEST_F(HostileHost, PlayBeforeInitFailsCleanly) {
    std::string score = WriteTemporaryScore(shortScore, "short.trv");
    EXPECT_EQ(module->Play(score.c_str()), 1);
    EXPECT_EQ(module->GetLength(), 0);
    module->Stop();
    module->Init();
    EXPECT_EQ(module->Play(score.c_str()), 0) << "after Init the same file plays";
    EXPECT_GT(module->GetLength(), 0);
    module->Stop();
    module->Quit();
}

TEST_F(HostileHost, PlayAndStopFromTwoThreadsAreServedInTurn) {
    module->Init();
    std::string score = WriteTemporaryScore(shortScore, "race.trv");
    std::thread stopper([&] {
        for (int32_t round = 0; round < raceRounds; round++) {
            module->Stop();
        }
    });
    for (int32_t round = 0; round < raceRounds; round++) {
        EXPECT_EQ(module->Play(score.c_str()), 0);
    }
    stopper.join();
    module->Stop();
    module->Quit();
}

using OpenRead = intptr_t (*)(const char*, int*, int*, int*, int*);
using GetData = size_t (*)(intptr_t, char*, size_t, int*);
using SetTime = int (*)(intptr_t, int);
using CloseRead = void (*)(intptr_t);

TEST_F(HostileHost, MisusedReadHandlesAreIgnored) {
    auto open = Export<OpenRead>("winampGetExtendedRead_open");
    auto getData = Export<GetData>("winampGetExtendedRead_getData");
    auto setTime = Export<SetTime>("winampGetExtendedRead_setTime");
    auto close = Export<CloseRead>("winampGetExtendedRead_close");
    ASSERT_TRUE(open != nullptr && getData != nullptr && setTime != nullptr && close != nullptr);
    std::string score = WriteTemporaryScore(shortScore, "handles.trv");
    char buffer[4096];
    intptr_t kept = open(score.c_str(), nullptr, nullptr, nullptr, nullptr);
    intptr_t closed = open(score.c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(kept, 0);
    ASSERT_NE(closed, 0);
    close(closed);
    EXPECT_EQ(getData(closed, buffer, sizeof buffer, nullptr), 0u) << "getData after close";
    EXPECT_EQ(setTime(closed, 0), 0) << "setTime after close";
    close(closed);
    int local = 0;
    const intptr_t neverHandles[] = {1, 12345, reinterpret_cast<intptr_t>(&local),
                                     reinterpret_cast<intptr_t>(buffer), kept + 8, -1};
    for (intptr_t value : neverHandles) {
        EXPECT_EQ(getData(value, buffer, sizeof buffer, nullptr), 0u) << value;
        EXPECT_EQ(setTime(value, 0), 0) << value;
        close(value);
    }
    EXPECT_EQ(local, 0);
    EXPECT_EQ(getData(kept, buffer, sizeof buffer, nullptr), sizeof buffer)
        << "a live handle reads on, whatever was done to the others";
    close(kept);
    EXPECT_EQ(getData(kept, buffer, sizeof buffer, nullptr), 0u);
}

} // namespace
