// Threads on POSIX: a pthread per call, started at once, with a best-effort raise of its
// priority through its nice value, and sleeping.
#include <cerrno>
#include <ctime>
#include <new>
#include <semaphore>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"

namespace trv {

// Windows' highest normal priority lies two steps above normal; two nice steps stand for it.
constexpr int32_t raisedNiceSteps = 2;

// The record lives until JoinThread, after the thread has ended.
struct PlatformThread {
    pthread_t handle;
    ThreadFunction function;
    void* argument;
    pid_t systemId;               // the kernel's id of the thread, which its nice value belongs to
    std::binary_semaphore started; // released once systemId is known
};

static void* RunThread(void* parameter) {
    PlatformThread* thread = static_cast<PlatformThread*>(parameter);
    thread->systemId = static_cast<pid_t>(syscall(SYS_gettid));
    thread->started.release();
    thread->function(thread->argument);
    return nullptr;
}

PlatformThread* StartThread(ThreadFunction function, void* argument) {
    PlatformThread* thread =
        new (std::nothrow) PlatformThread{{}, function, argument, 0, std::binary_semaphore(0)};
    if (thread == nullptr) {
        return nullptr;
    }
    if (pthread_create(&thread->handle, nullptr, RunThread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    // Waiting for the id here lets RaiseThreadPriority act on a thread that is surely running.
    thread->started.acquire();
    return thread;
}

// An unprivileged process usually may not lower a nice value; then the thread keeps its own.
void RaiseThreadPriority(PlatformThread* thread) {
    errno = 0;
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(thread->systemId));
    if (current == -1 && errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(thread->systemId), current - raisedNiceSteps);
}

void JoinThread(PlatformThread* thread) {
    pthread_join(thread->handle, nullptr);
    delete thread;
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace trv
