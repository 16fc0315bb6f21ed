// Tests of threads: the function runs with its argument, its work is visible after the join, a
// raised priority changes nothing about that, and sleeping lasts at least as asked.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "platform/platform.h"

using namespace trv;

namespace {

struct Work {
    int32_t input;
    int32_t output;
};

uint32_t Square(void* argument) {
    Work* work = static_cast<Work*>(argument);
    work->output = work->input * work->input;
    return 0;
}

TEST(StartThread, RunsTheFunctionWithItsArgumentUntilJoined) {
    struct Case {
        const char* what;
        bool raise;
    };
    const Case cases[] = {
        {"normal priority", false},
        {"raised priority", true},
    };
    for (const Case& c : cases) {
        Work works[4] = {{3, 0}, {-5, 0}, {0, -1}, {1000, 0}};
        PlatformThread* threads[4];
        for (int32_t i = 0; i < 4; ++i) {
            threads[i] = StartThread(Square, &works[i]);
            ASSERT_NE(threads[i], nullptr) << c.what;
            if (c.raise) {
                RaiseThreadPriority(threads[i]);
            }
        }
        for (PlatformThread* thread : threads) {
            JoinThread(thread);
        }
        for (const Work& work : works) {
            EXPECT_EQ(work.output, work.input * work.input) << c.what << ", input " << work.input;
        }
    }
}

TEST(RaiseThreadPriority, PrintsNothing) {
    Work work{7, 0};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    PlatformThread* thread = StartThread(Square, &work);
    ASSERT_NE(thread, nullptr);
    RaiseThreadPriority(thread);
    JoinThread(thread);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(work.output, 49);
}

#ifndef _WIN32
// On POSIX a thread's priority is its own nice value, lower for a higher priority.
struct NiceProbe {
    PlatformEvent* read;   // signalled by the thread once it has its nice value before the raise
    PlatformEvent* raised;
    int32_t before;
    int32_t after;
};

int32_t OwnNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

uint32_t ReadNiceAroundRaise(void* argument) {
    NiceProbe* probe = static_cast<NiceProbe*>(argument);
    probe->before = OwnNice();
    SignalEvent(probe->read);
    WaitForEvent(probe->raised, waitForever);
    probe->after = OwnNice();
    return 0;
}

// Whether this process may lower a thread's nice value by two, tried on the calling thread and
// undone (raising a nice value needs no privilege).
bool MayLowerNiceByTwo() {
    const id_t self = static_cast<id_t>(syscall(SYS_gettid));
    const int32_t nice = OwnNice();
    if (setpriority(PRIO_PROCESS, self, nice - 2) != 0) {
        return false;
    }
    setpriority(PRIO_PROCESS, self, nice);
    return true;
}

TEST(RaiseThreadPriority, RaisesOnlyThatThreadWhereAllowed) {
    const bool allowed = MayLowerNiceByTwo();
    NiceProbe probe{CreateAutoResetEvent(), CreateAutoResetEvent(), 0, 0};
    const int32_t callerBefore = OwnNice();
    PlatformThread* thread = StartThread(ReadNiceAroundRaise, &probe);
    ASSERT_NE(thread, nullptr);
    // Raised only once the thread has read its nice value: read later, it would already be the
    // raised one.
    WaitForEvent(probe.read, waitForever);
    RaiseThreadPriority(thread);
    SignalEvent(probe.raised);
    JoinThread(thread);
    EXPECT_EQ(probe.after - probe.before, allowed ? -2 : 0);
    EXPECT_EQ(OwnNice(), callerBefore) << "the caller's own priority must not change";
}
#endif

TEST(SleepMilliseconds, SleepsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    SleepMilliseconds(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

} // namespace
