// File information: titles from paths, lengths from compiling, the current file, and the
// length arithmetic.
#include <cstring>
#include <filesystem>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_host.h"
#include "plugin/file_info.h"
#include "plugin/lengths.h"
#include "plugin/playback.h"
#include "plugin/plugin_state.h"
#include "score_files.h"

using namespace trv;

namespace {

// A title buffer with a guard zone behind the host's capacity.
struct TitleBuffer {
    static constexpr size_t guardBytes = 64;
    char bytes[fileInfoTitleCapacity + guardBytes];
    TitleBuffer() {
        // The non-zero fill shows up both a title that was never written, which would otherwise
        // read as empty, and a write that strays into the guard.
        std::memset(bytes, 0x55, sizeof bytes);
    }
    bool GuardIntact() const {
        // The capacity includes the terminator, so the byte at index fileInfoTitleCapacity is the
        // first that must stay untouched.
        for (size_t index = fileInfoTitleCapacity; index < sizeof bytes; index++) {
            if (bytes[index] != 0x55) {
                return false;
            }
        }
        return true;
    }
};

TEST(TitleFromPath, TakesWhatFollowsTheLastSlash) {
    struct Case {
        const char* what;
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"absolute path", "/home/me/music/song.trv", "song.trv"},
        {"relative path", "dir/sub/a.trv", "a.trv"},
        {"no slash keeps the whole name", "song.trv", "song.trv"},
        {"backslashes are part of a POSIX name", "C:\\Music\\song.trv", "C:\\Music\\song.trv"},
        {"mixed separators", "a\\b/c\\d.trv", "c\\d.trv"},
        {"trailing slash gives an empty title", "/music/", ""},
        {"lone slash", "/", ""},
        {"empty path", "", ""},
        {"extension stays", "a/b.c.TRV", "b.c.TRV"},
    };
    for (const Case& test : cases) {
        // A fresh buffer for each case, so an expected empty title proves that a terminator was
        // written.
        TitleBuffer title;
        TitleFromPath(test.path, title.bytes);
        EXPECT_STREQ(title.bytes, test.title) << test.what;
    }
}

TEST(TitleFromPath, CutsALongTitleAtTheCapacity) {
    struct Case {
        const char* what;
        size_t nameLength;
        size_t titleLength;
    };
    // One byte of the capacity goes to the terminator: a name of capacity - 1 characters fits
    // whole, and one of exactly the capacity loses its last character.
    const Case cases[] = {
        {"just fits", fileInfoTitleCapacity - 1, fileInfoTitleCapacity - 1},
        {"one too long", fileInfoTitleCapacity, fileInfoTitleCapacity - 1},
        {"far too long", 3 * fileInfoTitleCapacity, fileInfoTitleCapacity - 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string name(test.nameLength, 'n');
        // The directory makes the path longer than the name, so the first case also shows that the
        // limit applies to the title and not to the path.
        std::string path = "/dir/" + name;
        TitleBuffer title;
        TitleFromPath(path.c_str(), title.bytes);
        EXPECT_EQ(std::strlen(title.bytes), test.titleLength);
        EXPECT_EQ(std::string(title.bytes), name.substr(0, test.titleLength));
        EXPECT_TRUE(title.GuardIntact()) << "nothing may be written past the capacity";
    }
}

TEST(LengthInMilliseconds, IsWholeFramesAt44Point1PerMillisecond) {
    struct Case {
        const char* what;
        uint64_t bytes;
        int32_t ms;
    };
    // The expected values are whole frames x 10 / 441, rounded down. 4 * 441 + 3 bytes hold 441
    // frames, exactly 10 ms; 440 frames make 9.97, so 9. At the top, 94,704,028,876 frames still
    // round down to INT32_MAX, while one more frame reaches 2,147,483,648 and has to be clamped.
    const Case cases[] = {
        {"nothing", 0, 0},
        {"one frame", 4, 0},
        {"partial frame is dropped", 4 * 441 + 3, 10},
        {"just under 10 ms", 4 * 440, 9},
        {"25 seconds", 4410000, 25000},
        // 429,496,730 frames x 10 wraps a 32-bit product; the true value stays.
        {"past the 32-bit product", 4ull * 429496730, 9739154},
        {"past 4 GiB of PCM", 1ull << 33, ExpectedMilliseconds(1ull << 33)},
        {"largest that fits", 4ull * 94704028876ull, INT32_MAX},
        {"one frame more clamps", 4ull * 94704028877ull, INT32_MAX},
        {"far beyond clamps", 4ull * 200000000000ull, INT32_MAX},
        {"largest input clamps", UINT64_MAX, INT32_MAX},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(LengthInMilliseconds(test.bytes), test.ms) << test.what;
    }
    // 94,704,028,832 is the highest frame count that still gives INT32_MAX - 1; the next frame
    // reaches INT32_MAX without any clamping.
    EXPECT_EQ(LengthInMilliseconds(4ull * 94704028832ull), INT32_MAX - 1)
        << "just below the clamp the value is exact";
}

class FileInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // The first connection supplies a wired module on which to stop whatever an earlier test
        // left playing. The second clears the calls that this Stop may have recorded, so each test
        // begins with empty records.
        ConnectFakeHost()->Stop();
        module = ConnectFakeHost();
    }
    void TearDown() override {
        // Runs even when an ASSERT ends the test early, so a playback started there does not carry
        // on into the next test.
        module->Stop();
    }
    In_Module* module = nullptr;
};

TEST_F(FileInfo, NamedFileIsCompiledForItsLength) {
    std::string good = WriteTemporaryScore(scaleScore, "scale.trv");
    uint64_t bytes = CompiledBytes(good);
    ASSERT_GT(bytes, 0u);
    struct Case {
        const char* what;
        std::string path;
        int32_t length;
    };
    // Files that cannot be compiled answer -1 for the length, yet the loop expects their title all
    // the same, since it comes from the path.
    const Case cases[] = {
        {"score", good, ExpectedMilliseconds(bytes)},
        {"missing file", TemporaryScoreFolder() + "/missing.trv", -1},
        {"bad score", WriteTemporaryScore(badScore, "bad.trv"), -1},
        {"empty file", WriteTemporaryScore("", "empty.trv"), -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TitleBuffer title;
        // A starting value that no case expects, so a length left unwritten fails the comparison.
        int32_t length = 12345;
        module->GetFileInfo(test.path.c_str(), title.bytes, &length);
        EXPECT_EQ(length, test.length);
        EXPECT_EQ(title.bytes, std::filesystem::path(test.path).filename().string());
        int32_t lengthOnly = 12345;
        module->GetFileInfo(test.path.c_str(), nullptr, &lengthOnly);
        EXPECT_EQ(lengthOnly, test.length) << "a length alone is answered the same";
    }
    EXPECT_TRUE(RecordedCalls().empty()) << "file information never touches the output";
}

// A length is only ever that of a whole compile: no score that fails has one.
TEST_F(FileInfo, NoScoreThatFailsHasALength) {
    for (const FailingScore& c : failingScores) {
        std::string path = WriteTemporaryScore(std::string(c.text));
        // Set anew for each score, so a -1 from the previous one cannot pass for an answer.
        int32_t length = 12345;
        module->GetFileInfo(path.c_str(), nullptr, &length);
        EXPECT_EQ(length, -1) << c.name;
    }
}

TEST_F(FileInfo, NoNameAsksAboutTheCurrentFile) {
    std::string longDirectory = TemporaryScoreFolder();
    // Three levels add 3 x 121 = 363 characters, enough to pass 271 whatever the temporary folder
    // is called, while each single name stays within the usual limit of 255.
    for (int32_t level = 0; level < 3; level++) {
        longDirectory += "/" + std::string(120, 'd');
    }
    std::filesystem::create_directories(longDirectory);
    std::string path = longDirectory + "/scale.trv";
    // The folder may still hold the copy from an earlier run, and without overwrite_existing
    // copy_file would throw on it.
    std::filesystem::copy_file(WriteTemporaryScore(scaleScore, "scale.trv"), path,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_GT(path.size(), 271u) << "longer than a fixed 272-byte name buffer";
    uint64_t bytes = CompiledBytes(path);
    ASSERT_GT(bytes, 0u);

    // CanWrite now answers 0, so a playback that waits for room cannot reach its end before the
    // questions below are asked.
    Script([] { fakeHost.room = 0; });
    ASSERT_EQ(module->Play(path.c_str()), 0);
    // A null and an empty name must be answered alike. The cast gives both list elements the type
    // const char*; a bare nullptr would leave the list without a common type.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        TitleBuffer title;
        // Differs from the -1 of a failed compile and the 0 of no current file, so neither can be
        // mistaken for an unwritten length.
        int32_t length = -5;
        module->GetFileInfo(name, title.bytes, &length);
        EXPECT_EQ(length, ExpectedMilliseconds(bytes));
        EXPECT_STREQ(title.bytes, "scale.trv") << "the name after a path too long to keep whole";
    }
    module->Stop();
    int32_t length = -5;
    module->GetFileInfo(nullptr, nullptr, &length);
    EXPECT_EQ(length, ExpectedMilliseconds(bytes)) << "after Stop the last file stays current";
}

TEST_F(FileInfo, NoCurrentFileGivesEmptyTitleAndNoLength) {
    {
        // The current file survives Stop, so an earlier test may have left one and it is cleared
        // by hand. The block ends the lock before GetFileInfo is called, because a std::mutex
        // cannot be locked twice by the same thread.
        std::lock_guard<std::mutex> guard(playback.current.lock);
        FreeHeapBlock(playback.current.name);
        // The name is an owned heap block; leaving the pointer set after the free would let the
        // next user read or free it again.
        playback.current.name = nullptr;
        playback.current.length = 0;
    }
    TitleBuffer title;
    int32_t length = -5;
    module->GetFileInfo(nullptr, title.bytes, &length);
    EXPECT_STREQ(title.bytes, "");
    // No current file means length 0, unlike a named file that fails to compile, which gives -1.
    EXPECT_EQ(length, 0);
    module->GetFileInfo("", nullptr, nullptr); // nothing asked, nothing touched
}

// How many times the file is opened while action runs, as the kernel reports it.
int32_t OpensDuring(const std::string& path, const std::function<void()>& action) {
    // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
    // of waiting for an event that never comes.
    int descriptor = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(descriptor, 0);
    EXPECT_GE(inotify_add_watch(descriptor, path.c_str(), IN_OPEN), 0);
    // The watch is in place before the action runs, and the kernel queues its events, so they can
    // be collected afterwards.
    action();
    int32_t opens = 0;
    // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            inotify_event* event = reinterpret_cast<inotify_event*>(at);
            opens += (event->mask & IN_OPEN) != 0;
            // Events vary in size: a header followed by len bytes of name. One read may return
            // several, so each step has to skip both parts.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(descriptor);
    return opens;
}

TEST_F(FileInfo, OnlyALengthQuestionReadsTheFile) {
    // Written before any watch exists, so creating the file does not count as an open.
    std::string path = WriteTemporaryScore(scaleScore, "watched.trv");
    TitleBuffer title;
    int32_t length = 0;
    EXPECT_EQ(OpensDuring(path, [&] { module->GetFileInfo(path.c_str(), title.bytes, nullptr); }),
              0);
    // Shows that the question was really answered, so zero opens do not merely mean that nothing
    // happened.
    EXPECT_STREQ(title.bytes, "watched.trv");
    EXPECT_EQ(OpensDuring(path, [&] { module->GetFileInfo(path.c_str(), nullptr, &length); }), 1);
    EXPECT_EQ(OpensDuring(path, [&] { module->GetFileInfo(path.c_str(), nullptr, &length); }), 1)
        << "every question compiles the file again";
}

} // namespace
