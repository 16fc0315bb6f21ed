// Tests of threads: the function runs with its argument, its work is visible after the join, a
// raised priority changes nothing about that, and sleeping lasts at least as asked.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/platform.h"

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

TEST(RaiseThreadPriority, PrintsNothingWhenNotAllowed) {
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

TEST(SleepMilliseconds, SleepsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    SleepMilliseconds(25);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

} // namespace
