// Tests of what the Win32 backend adds to the shared platform behaviour: the message-only window,
// file sharing with a writer, named pipes refused, replacing renames, the local heap, priorities
// and DLL loading.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

using namespace trv;

namespace {

// An empty leaf gives the folder with its trailing slash. The names are not made unique, so tests
// that might run at the same time need different leaves.
std::string TemporaryPath(const char* leaf) {
    return std::string(TRV_BINARY_DIR) + "/" + leaf;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on. An existing file is emptied first, so no old bytes remain behind a shorter
// text.
void WriteWholeFile(const std::string& path, const char* text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr));
    CloseHandle(file);
}

// One read of at most 256 bytes, enough for the short texts used here; a longer file would come
// back cut. The bracketed results stand for failures, so a test can compare them like contents.
std::string ReadWholeFile(const std::string& path) {
    PlatformFile* file = OpenFileForReading(path.c_str());
    if (file == nullptr) {
        return "<missing>";
    }
    char buffer[256];
    int64_t count = ReadFileBytes(file, buffer, sizeof buffer);
    CloseReadFile(file);
    return count < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(count));
}

// Lives on the test's stack and is read by the posting thread, so the test must join that thread
// before it returns.
struct Poster {
    void* window;
    uint32_t firstMessage;
    uint32_t count;
};

// Each message has its own number, which lets the receiver check the order: from WM_USER + 2 with
// a count of 3 they are 1026, 1027 and 1028.
uint32_t PostMessages(void* argument) {
    const Poster* poster = static_cast<const Poster*>(argument);
    for (uint32_t i = 0; i < poster->count; ++i) {
        PostWindowMessage(poster->window, poster->firstMessage + i, 0, 0);
    }
    return 0;
}

TEST(MessageWindow, IsAMessageOnlyWindowUntilDestroyed) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    // With HWND_MESSAGE as parent the search covers message-only windows alone. It returns the
    // first one of the class, so a window left over from another test could be found instead.
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "TrvPlayMessageWindow", nullptr), window);
    DestroyMessageWindow(window);
    EXPECT_FALSE(IsWindow(static_cast<HWND>(window)));
}

TEST(MessageWindow, ReceivesMessagesPostedByAnotherThreadInOrder) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    Poster poster = {window, WM_USER + 2, 3};
    PlatformThread* thread = StartThread(PostMessages, &poster);
    ASSERT_NE(thread, nullptr);
    // Joining first means all three messages are queued before the first wait, so the loop tests
    // their order and not the timing.
    JoinThread(thread);
    for (uint32_t i = 0; i < poster.count; ++i) {
        uint32_t message = 0;
        ASSERT_TRUE(WaitWindowMessage(window, waitForever, &message)) << i;
        EXPECT_EQ(message, poster.firstMessage + i);
    }
    uint32_t message = 0;
    // A timeout of 0 only looks at the queue: after the three messages it must hold nothing more.
    EXPECT_FALSE(WaitWindowMessage(window, 0, &message));
    DestroyMessageWindow(window);
}

TEST(MessageWindow, WaitsForAMessageStillToBePosted) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    Poster poster = {window, WM_USER + 2, 1};
    PlatformThread* thread = StartThread(PostMessages, &poster);
    ASSERT_NE(thread, nullptr);
    uint32_t message = 0;
    // The wait comes before the join here, so it may begin while the queue is still empty. It has
    // to run on this thread, because Windows queues posted messages for the thread that created
    // the window.
    EXPECT_TRUE(WaitWindowMessage(window, waitForever, &message));
    EXPECT_EQ(message, 1026u);
    JoinThread(thread);
    DestroyMessageWindow(window);
}

TEST(MessageWindow, TimesOutWhenNothingIsPosted) {
    void* window = CreateMessageWindow();
    ASSERT_NE(window, nullptr);
    // The 77 is a marker: a wait that times out must leave the caller's variable untouched.
    uint32_t message = 77;
    EXPECT_FALSE(WaitWindowMessage(window, 30, &message));
    EXPECT_EQ(message, 77u);
    DestroyMessageWindow(window);
}

TEST(EitherEvent, TheFirstWinsAndTheSecondStaysSet) {
    struct Case {
        const char* what;
        bool setFirst;
        bool setSecond;
        int32_t result;
        bool secondStillSet;
    };
    // WaitForEitherEvent takes no timeout, so each case sets at least one event; a case with
    // neither would hang.
    const Case cases[] = {
        {"first only", true, false, 0, false},
        {"second only", false, true, 1, false},
        {"both", true, true, 0, true},
    };
    for (const Case& c : cases) {
        PlatformEvent* first = CreateAutoResetEvent();
        PlatformEvent* second = CreateAutoResetEvent();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        if (c.setFirst) {
            SignalEvent(first);
        }
        if (c.setSecond) {
            SignalEvent(second);
        }
        EXPECT_EQ(WaitForEitherEvent(first, second), c.result) << c.what;
        // These waits also reset what they find set. With both events set the call returns 0 and
        // uses up the first alone, so the first reads as unset and the second as still set.
        EXPECT_FALSE(WaitForEvent(first, 0)) << c.what;
        EXPECT_EQ(WaitForEvent(second, 0), c.secondStillSet) << c.what;
    }
}

TEST(OpenFileForReading, SharesTheFileWithAWriter) {
    const std::string path = TemporaryPath("win32_shared.trv");
    // Windows checks sharing both ways: the writer allows readers, and the reader's open must in
    // turn allow the write access already held, or it fails.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "V1 Q", 4, &written, nullptr));

    PlatformFile* file = OpenFileForReading(path.c_str());
    ASSERT_NE(file, nullptr);
    // The writer may go on writing while the file is open for reading.
    EXPECT_TRUE(WriteFile(writer, " 123", 4, &written, nullptr));
    // The size counts what was written after the opening as well: 4 + 4 = 8 bytes.
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSize(file, &size));
    EXPECT_EQ(size, 8u);
    CloseReadFile(file);
    CloseHandle(writer);
    DeleteFileA(path.c_str());
}

// A UTF-8 name outside the ANSI code page names the file its wide form names.
TEST(OpenFileForReading, TakesAUtf8NameOutsideTheCodePage) {
    const std::wstring wide = std::wstring(L"win32_\u0444\u03c9\u4e2d.trv");
    // The same three characters in UTF-8: D1 84 is U+0444, CF 89 is U+03C9 and E4 B8 AD is U+4E2D.
    const std::string utf8 = "win32_\xd1\x84\xcf\x89\xe4\xb8\xad.trv";
    std::string folder = TemporaryPath("");
    // Widening byte by byte is exact for ASCII, so this relies on a build folder with an ASCII
    // path.
    std::wstring widePath(folder.begin(), folder.end());
    widePath += wide;
    HANDLE writer = CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "V1 Q 1", 6, &written, nullptr));
    CloseHandle(writer);
    PlatformFile* file = OpenFileForReadingUtf8((folder + utf8).c_str());
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSize(file, &size));
    EXPECT_EQ(size, 6u);
    CloseReadFile(file);
    // The bytes FF and FE occur in no valid UTF-8 text.
    EXPECT_EQ(OpenFileForReadingUtf8("win32_\xff\xfe.trv"), nullptr) << "not UTF-8";
    DeleteFileW(widePath.c_str());
}

// A pipe is a stream, not a file: the loader must not read it, whoever serves it.
TEST(OpenFileForReading, RefusesANamedPipe) {
    const char* name = "\\\\.\\pipe\\trv_platform_test";
    // The server end must exist, or the open would fail merely because the name is unknown. An
    // outbound pipe lets a client read, so an ordinary open for reading could connect to it.
    HANDLE server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                     64, 64, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    PlatformFile* file = OpenFileForReading(name);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) {
        CloseReadFile(file);
    }
    CloseHandle(server);
}

TEST(RenameReplacing, ReplacesAnExistingTarget) {
    const std::string from = TemporaryPath("win32_rename_from.wav");
    const std::string to = TemporaryPath("win32_rename_to.wav");
    WriteWholeFile(from, "new");
    // The old text is longer than the new one, so leftovers of it would show in the comparison.
    WriteWholeFile(to, "old contents");
    EXPECT_TRUE(RenameReplacing(from.c_str(), to.c_str()));
    EXPECT_EQ(ReadWholeFile(to), "new");
    EXPECT_EQ(ReadWholeFile(from), "<missing>");
    // The first rename used up the source, so a second has nothing to move and must report
    // failure.
    EXPECT_FALSE(RenameReplacing(from.c_str(), to.c_str()));
    DeleteFileA(to.c_str());
}

TEST(HeapBlock, ResizingKeepsTheBytesAndZeroFillsTheRest) {
    constexpr size_t oldSize = 100;
    constexpr size_t newSize = 100000; // large enough to leave the block's place
    uint8_t* block = static_cast<uint8_t*>(AllocateHeapBlock(oldSize, true));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < oldSize; ++i) {
        ASSERT_EQ(block[i], 0) << i;
        // The values run from 1 to 100 and none is 0, so a lost byte cannot pass for a zero-filled
        // one.
        block[i] = static_cast<uint8_t>(i + 1);
    }
    // After this call only grown may be used, as the block may have moved. The zero fill is
    // expected to start at the old size: bytes 100 to 99999.
    uint8_t* grown = static_cast<uint8_t*>(ResizeHeapBlock(block, oldSize, newSize, true));
    ASSERT_NE(grown, nullptr);
    for (size_t i = 0; i < oldSize; ++i) {
        ASSERT_EQ(grown[i], static_cast<uint8_t>(i + 1)) << i;
    }
    for (size_t i = oldSize; i < newSize; ++i) {
        ASSERT_EQ(grown[i], 0) << i;
    }
    FreeHeapBlock(grown);
}

// Null has to mean failure alone, so a request for 0 bytes must still return a block that can be
// resized and freed.
TEST(HeapBlock, BlocksOfZeroBytesAreLiveBlocks) {
    void* block = AllocateHeapBlock(0, false);
    ASSERT_NE(block, nullptr);
    void* grown = ResizeHeapBlock(block, 0, 16, true);
    ASSERT_NE(grown, nullptr);
    // Growing from 0 to 16 leaves no old bytes to keep, so even the last byte, at index 15, must
    // be zero.
    EXPECT_EQ(static_cast<uint8_t*>(grown)[15], 0);
    void* shrunk = ResizeHeapBlock(grown, 16, 0, false);
    ASSERT_NE(shrunk, nullptr);
    // LocalSize returns 0 on failure, so another value shows that the shrunk block is still a
    // valid one with memory behind it.
    EXPECT_NE(LocalSize(shrunk), 0u);
    FreeHeapBlock(shrunk);
}

struct PriorityProbe {
    PlatformEvent* go;
    int32_t priority;
};

// GetCurrentThread stands for whichever thread calls it, so the priority has to be read here and
// handed back through the probe.
uint32_t ReadOwnPriority(void* argument) {
    PriorityProbe* probe = static_cast<PriorityProbe*>(argument);
    WaitForEvent(probe->go, waitForever);
    probe->priority = GetThreadPriority(GetCurrentThread());
    return 0;
}

TEST(RaiseThreadPriority, GivesTheHighestNormalPriority) {
    PriorityProbe probe = {CreateAutoResetEvent(), 0};
    ASSERT_NE(probe.go, nullptr);
    PlatformThread* thread = StartThread(ReadOwnPriority, &probe);
    ASSERT_NE(thread, nullptr);
    // Raising comes before the signal: the thread waits on go until then and cannot read its
    // priority too early. The join then ensures that the result is written before the test looks
    // at it.
    RaiseThreadPriority(thread);
    SignalEvent(probe.go);
    JoinThread(thread);
    EXPECT_EQ(probe.priority, THREAD_PRIORITY_HIGHEST);
}

// Every Windows process has kernel32.dll loaded, so the test needs no file of its own. A missing
// function and a missing DLL must both come back as null.
TEST(OpenLibrary, FindsExportsOfASystemDll) {
    PlatformLibrary* library = OpenLibrary("kernel32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(FindLibraryFunction(library, "GetTickCount"), nullptr);
    EXPECT_EQ(FindLibraryFunction(library, "NoSuchFunction"), nullptr);
    CloseLibrary(library);
    EXPECT_EQ(OpenLibrary("no_such_library.dll"), nullptr);
}

} // namespace
