// Threads on Win32: a system thread per call, started at once, and sleeping.
#include <new>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

// The thread's function and argument live here until JoinThread, after the thread has ended.
struct PlatformThread {
    HANDLE handle;
    ThreadFunction function;
    void* argument;
};

// The system calls its thread entry with its own calling convention; this passes on to ours.
static DWORD WINAPI RunThread(LPVOID parameter) {
    PlatformThread* thread = static_cast<PlatformThread*>(parameter);
    return thread->function(thread->argument);
}

PlatformThread* StartThread(ThreadFunction function, void* argument) {
    PlatformThread* thread = new (std::nothrow) PlatformThread{nullptr, function, argument};
    if (thread == nullptr) {
        return nullptr;
    }
    thread->handle = CreateThread(nullptr, 0, RunThread, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void RaiseThreadPriority(PlatformThread* thread) {
    SetThreadPriority(thread->handle, THREAD_PRIORITY_HIGHEST);
}

void JoinThread(PlatformThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void SleepMilliseconds(uint32_t milliseconds) {
    Sleep(milliseconds);
}

} // namespace trv
