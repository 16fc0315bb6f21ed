// The small layer that stands for the Windows services the plug-in and the player use:
// heap, file reading, auto-reset events, threads, sleep, message box, window messages and
// library loading. One POSIX backend (posix/) and one Win32 backend (win32/) implement it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trv {

// Heap: fixed blocks, optionally zero-filled. All return nullptr on failure.
void* AllocateHeapBlock(size_t size, bool zeroFill);
// The block may move; on failure the old block stays valid. With zeroFill the bytes past
// oldSize are zero.
void* ResizeHeapBlock(void* block, size_t oldSize, size_t newSize, bool zeroFill);
void FreeHeapBlock(void* block);

// Reading a file: opened for reading, others may read and write it meanwhile, existing regular
// files only: a directory, a FIFO, a pipe or a device is refused at once, without waiting.
struct PlatformFile;
PlatformFile* OpenFileForReading(const char* name); // nullptr when it cannot be opened
bool GetFileSize(PlatformFile* file, uint64_t* size); // false when the size cannot be determined
int64_t ReadFileBytes(PlatformFile* file, void* buffer, uint32_t count); // bytes read, -1 on error
void CloseReadFile(PlatformFile* file);

// Wide names: UTF-16 on Windows, opened through the wide file API, so that any name the file
// system holds can be opened; elsewhere wchar_t holds code points and the name is opened as UTF-8.
PlatformFile* OpenFileForReadingWide(const wchar_t* name); // nullptr when it cannot be opened
// A name in UTF-8 on every system: on Windows it is opened by its wide form, so that any name
// the file system holds can be opened.
PlatformFile* OpenFileForReadingUtf8(const char* name); // nullptr when it cannot be opened

// What tells one version of a file from the next: its last modification and its size.
struct FileStamp {
    uint64_t modified; // in the platform's own units; only compared for equality
    uint64_t size;
};
bool GetFileStamp(PlatformFile* file, FileStamp* stamp); // false when it cannot be determined

// Text between wide characters and UTF-8. The UTF-8 copy is a heap block for FreeHeapBlock, or
// nullptr when the text is not valid or there is no memory. The wide copy is cut to capacity
// units, its terminator included; false when the text is not valid UTF-8 or capacity is 0.
char* CopyWideAsUtf8(const wchar_t* text);
bool CopyUtf8AsWide(const char* text, wchar_t* wide, size_t capacity);

// Auto-reset events: a set nobody waits for is remembered once; a wait that returns because of
// the event clears it; setting wakes one waiter. Events are never destroyed: they live as long as
// the module that created them. Any thread may set or wait.
struct PlatformEvent;
constexpr uint32_t waitForever = 0xFFFFFFFFu;
PlatformEvent* CreateAutoResetEvent(); // unsignalled, unnamed
void SignalEvent(PlatformEvent* event);
void UnsignalEvent(PlatformEvent* event);
bool WaitForEvent(PlatformEvent* event, uint32_t timeoutMs); // true when signalled (and cleared)
// Waits with no time limit for either event; returns 0 or 1. When both are set the first wins
// and the second stays set. Both events must come from the same module.
int32_t WaitForEitherEvent(PlatformEvent* first, PlatformEvent* second);

// Threads.
struct PlatformThread;
using ThreadFunction = uint32_t (*)(void* argument);
PlatformThread* StartThread(ThreadFunction function, void* argument); // runs at once; nullptr on failure
void RaiseThreadPriority(PlatformThread* thread); // the highest normal priority, where allowed;
                                                  // silently leaves it where not
void JoinThread(PlatformThread* thread);          // waits with no time limit, then releases it
void SleepMilliseconds(uint32_t milliseconds);

// Messages to the user and to the host's window. Without a desktop (POSIX) the message box is
// the line "caption: text" on standard error. A message may be posted from any thread and any
// module to a window made by CreateMessageWindow.
void ShowMessageBox(void* ownerWindow, const char* text, const char* caption);
void PostWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The player's side of window messages: a window that only receives posted messages. Only the
// thread that created the window waits on it; a wait takes messages of this window alone.
void* CreateMessageWindow();
// true with *message set when a message arrived within the time; false on time-out.
bool WaitWindowMessage(void* window, uint32_t timeoutMs, uint32_t* message);
void DestroyMessageWindow(void* window);

// The player's files: standard output carries raw bytes; a finished file replaces its target.
void UseBinaryStandardOutput();
bool RenameReplacing(const char* from, const char* to); // false on failure

// Loading a library and finding an exported function.
struct PlatformLibrary;
PlatformLibrary* OpenLibrary(const char* path); // nullptr on failure
void* FindLibraryFunction(PlatformLibrary* library, const char* name);
void CloseLibrary(PlatformLibrary* library);

} // namespace trv
