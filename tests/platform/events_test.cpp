// Tests of auto-reset events: a set is remembered once, a wait takes it, time-outs, and the wait
// on two that favours the first.
#include <atomic>

#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace trv;

namespace {

// Exercises the platform's auto-reset events, first on one thread, where a time-out of 0 makes
// WaitForEvent a poll that also takes a pending set, then with other threads waiting. In the
// threaded tests a struct on the test's stack carries the events in and an atomic result out, and
// the thread function makes one wait and records its outcome. The struct must outlive its threads,
// so each test joins them before its last checks. The sleeps before a signal give the threads time
// to be waiting already; a late one still finds the set, because it is remembered.
TEST(AutoResetEvent, StartsUnsignalled) {
    PlatformEvent* event = CreateAutoResetEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(WaitForEvent(event, 0));
}

TEST(AutoResetEvent, SetsAreRememberedOnceAndTakenByOneWait) {
    PlatformEvent* event = CreateAutoResetEvent();
    SignalEvent(event);
    SignalEvent(event);
    EXPECT_TRUE(WaitForEvent(event, 0));
    EXPECT_FALSE(WaitForEvent(event, 0)) << "a second set before the wait must change nothing";
}

TEST(AutoResetEvent, UnsignalClearsAPendingSet) {
    PlatformEvent* event = CreateAutoResetEvent();
    SignalEvent(event);
    UnsignalEvent(event);
    EXPECT_FALSE(WaitForEvent(event, 0));
    UnsignalEvent(event);
    EXPECT_FALSE(WaitForEvent(event, 0)) << "unsignalling an unsignalled event leaves it clear";
}

TEST(AutoResetEvent, TimedWaitRunsOutWhenNobodySets) {
    PlatformEvent* event = CreateAutoResetEvent();
    EXPECT_FALSE(WaitForEvent(event, 30));
}

TEST(AutoResetEvent, EventsAreIndependent) {
    PlatformEvent* set = CreateAutoResetEvent();
    PlatformEvent* other = CreateAutoResetEvent();
    SignalEvent(set);
    // Polling the other event first shows two things: the set did not reach it, and its failed
    // wait did not use up the set that the next line takes.
    EXPECT_FALSE(WaitForEvent(other, 0));
    EXPECT_TRUE(WaitForEvent(set, 0));
}

// One instance may serve several threads at once, so the count is atomic.
struct Waiter {
    PlatformEvent* event;
    std::atomic<int32_t> woken;
};

// Makes a single wait and ends, so two threads running it need two sets before both can be joined.
uint32_t WaitOnce(void* argument) {
    Waiter* waiter = static_cast<Waiter*>(argument);
    if (WaitForEvent(waiter->event, waitForever)) {
        waiter->woken.fetch_add(1);
    }
    return 0;
}

// Polls the count instead of joining, because a test with two waiters cannot know which of them a
// set released.
void AwaitCount(const std::atomic<int32_t>& count, int32_t expected) {
    while (count.load() < expected) {
        SleepMilliseconds(1);
    }
}

TEST(AutoResetEvent, EachSetReleasesOneWaiter) {
    Waiter waiter{CreateAutoResetEvent(), {0}};
    PlatformThread* first = StartThread(WaitOnce, &waiter);
    PlatformThread* second = StartThread(WaitOnce, &waiter);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    SleepMilliseconds(20);
    SignalEvent(waiter.event);
    // The first set must be taken before the second is made. Two sets on an event that nobody has
    // taken yet count as one, which would leave one thread waiting and its join without an end.
    AwaitCount(waiter.woken, 1);
    // Had the set woken both, the second would be gone by now.
    SleepMilliseconds(20);
    EXPECT_EQ(waiter.woken.load(), 1);
    SignalEvent(waiter.event);
    JoinThread(first);
    JoinThread(second);
    EXPECT_EQ(waiter.woken.load(), 2);
    EXPECT_FALSE(WaitForEvent(waiter.event, 0)) << "each set was taken by a wait";
}

TEST(AutoResetEvent, SetFromAnotherThreadEndsAnUnlimitedWait) {
    Waiter waiter{CreateAutoResetEvent(), {0}};
    PlatformThread* thread = StartThread(WaitOnce, &waiter);
    ASSERT_NE(thread, nullptr);
    SleepMilliseconds(20);
    SignalEvent(waiter.event);
    JoinThread(thread);
    EXPECT_EQ(waiter.woken.load(), 1);
    EXPECT_FALSE(WaitForEvent(waiter.event, 0));
}

// The tests start taken at -1, so a thread that has stored nothing differs from a wait that ran
// out (0) and one that took the set (1).
struct BoundedWaiter {
    PlatformEvent* event;
    std::atomic<int32_t> taken;
};

// Long enough never to run out while the set is on its way; short enough to fail rather than hang.
constexpr uint32_t generousWaitMs = 5000;

uint32_t WaitBounded(void* argument) {
    BoundedWaiter* waiter = static_cast<BoundedWaiter*>(argument);
    waiter->taken.store(WaitForEvent(waiter->event, generousWaitMs) ? 1 : 0);
    return 0;
}

TEST(AutoResetEvent, ASetReachesItsWaiterPastWaitersOfOtherEvents) {
    BoundedWaiter earlier{CreateAutoResetEvent(), {-1}};
    BoundedWaiter later{CreateAutoResetEvent(), {-1}};
    PlatformThread* earlierThread = StartThread(WaitBounded, &earlier);
    ASSERT_NE(earlierThread, nullptr);
    SleepMilliseconds(20);
    PlatformThread* laterThread = StartThread(WaitBounded, &later);
    ASSERT_NE(laterThread, nullptr);
    SleepMilliseconds(20);
    // The earlier thread has waited longer, but on another event. If the set woke only that
    // thread, the later one would run out its wait and store 0.
    SignalEvent(later.event);
    JoinThread(laterThread);
    EXPECT_EQ(later.taken.load(), 1);
    SignalEvent(earlier.event);
    JoinThread(earlierThread);
    EXPECT_EQ(earlier.taken.load(), 1);
}

TEST(WaitForEitherEvent, TakesOnlyTheEventThatIsSet) {
    struct Case {
        const char* what;
        bool setFirst;
        bool setSecond;
        int32_t expected;
        bool firstLeftSet;
        bool secondLeftSet;
    };
    const Case cases[] = {
        {"first only", true, false, 0, false, false},
        {"second only", false, true, 1, false, false},
        {"both: first wins, second stays set", true, true, 0, false, true},
    };
    // Each row gets fresh events, so a set left over by one row cannot reach the next. No row
    // leaves both unset, as nothing would then end the wait.
    for (const Case& c : cases) {
        PlatformEvent* first = CreateAutoResetEvent();
        PlatformEvent* second = CreateAutoResetEvent();
        if (c.setFirst) {
            SignalEvent(first);
        }
        if (c.setSecond) {
            SignalEvent(second);
        }
        EXPECT_EQ(WaitForEitherEvent(first, second), c.expected) << c.what;
        // These polls take whatever is left, so they come after the wait on both. In the last row
        // the first event is clear and the second still gives true.
        EXPECT_EQ(WaitForEvent(first, 0), c.firstLeftSet) << c.what;
        EXPECT_EQ(WaitForEvent(second, 0), c.secondLeftSet) << c.what;
    }
}

struct PairWaiter {
    PlatformEvent* first;
    PlatformEvent* second;
    std::atomic<int32_t> result;
};

uint32_t WaitForPair(void* argument) {
    PairWaiter* waiter = static_cast<PairWaiter*>(argument);
    waiter->result.store(WaitForEitherEvent(waiter->first, waiter->second));
    return 0;
}

TEST(WaitForEitherEvent, WakesWhenTheSecondIsSetLater) {
    PairWaiter waiter{CreateAutoResetEvent(), CreateAutoResetEvent(), {-1}};
    PlatformThread* thread = StartThread(WaitForPair, &waiter);
    ASSERT_NE(thread, nullptr);
    SleepMilliseconds(20);
    // Only the second event is ever set, so 1 is the one right result; the poll after the join
    // shows that the wait also took the set.
    SignalEvent(waiter.second);
    JoinThread(thread);
    EXPECT_EQ(waiter.result.load(), 1);
    EXPECT_FALSE(WaitForEvent(waiter.second, 0));
}

} // namespace
