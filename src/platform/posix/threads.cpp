// Threads on POSIX: a pthread per call, started at once, with a best-effort raise of its
// priority through its nice value, and sleeping.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"

namespace trv {

// Windows' highest normal priority lies two steps above normal; two nice steps stand for it.
constexpr int32_t raisedNiceSteps = 2;

// The record lives until JoinThread, after the thread has ended. It is made and freed by the
// threads that start and join, never on the new thread: a thread that allocates gets a heap
// arena of its own from the C library, whose mapping stalls every running thread of the
// process, so a thread whose function allocates nothing is spared that.
struct PlatformThread {
    pthread_t handle;
    ThreadFunction function;
    void* argument;
    std::atomic<pid_t> systemId; // the kernel's id of the thread, which its nice value belongs
                                 // to; 0 until the thread has started
};

static void* RunThread(void* parameter) {
    PlatformThread* thread = static_cast<PlatformThread*>(parameter);
    thread->systemId.store(static_cast<pid_t>(syscall(SYS_gettid)));
    thread->systemId.notify_all();
    thread->function(thread->argument);
    return nullptr;
}

// Returns without waiting for the thread to run, so that starting many costs little more than
// the system calls.
PlatformThread* StartThread(ThreadFunction function, void* argument) {
    PlatformThread* thread = new (std::nothrow) PlatformThread{{}, function, argument, 0};
    if (thread == nullptr) {
        return nullptr;
    }
    if (pthread_create(&thread->handle, nullptr, RunThread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

// Waits for the thread's id, so that it acts on a thread that is surely running. An
// unprivileged process usually may not lower a nice value; then the thread keeps its own.
void RaiseThreadPriority(PlatformThread* thread) {
    thread->systemId.wait(0);
    id_t id = static_cast<id_t>(thread->systemId.load());
    errno = 0;
    int current = getpriority(PRIO_PROCESS, id);
    if (current == -1 && errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, id, current - raisedNiceSteps);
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
