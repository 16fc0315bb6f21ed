// Auto-reset events on POSIX: a flag per event, guarded by one mutex and condition variable
// that all events of this copy of the platform code share, so that a wait can watch two events.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace trv {

// Every event of one copy meets here. Waiters are woken together and recheck their flags, so a
// set wakes every waiter but only the first that sees the flag takes it.
struct EventHub {
    std::mutex mutex;
    std::condition_variable changed;
    PlatformEvent* events; // every event ever created: events live as long as the program
};

// Each event remembers its hub, so an event stays usable from another copy of this code.
struct PlatformEvent {
    EventHub* hub;
    PlatformEvent* next;
    std::atomic<bool> signalled; // written under the hub's mutex
};

// Made once and never destroyed, so that no waiter outlives it at exit.
static EventHub* TheHub() {
    static EventHub* const hub = new EventHub{{}, {}, nullptr};
    return hub;
}

PlatformEvent* CreateAutoResetEvent() {
    EventHub* hub = TheHub();
    PlatformEvent* event = new (std::nothrow) PlatformEvent{hub, nullptr, false};
    if (event != nullptr) {
        std::lock_guard<std::mutex> lock(hub->mutex);
        event->next = hub->events;
        hub->events = event;
    }
    return event;
}

void SignalEvent(PlatformEvent* event) {
    EventHub* hub = event->hub;
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        event->signalled = true;
    }
    hub->changed.notify_all();
}

void UnsignalEvent(PlatformEvent* event) {
    std::lock_guard<std::mutex> lock(event->hub->mutex);
    event->signalled = false;
}

// Takes the event's signal if it is set; called with the hub's mutex held.
static bool TakeSignal(PlatformEvent* event) {
    return event->signalled.exchange(false);
}

bool WaitForEvent(PlatformEvent* event, uint32_t timeoutMs) {
    EventHub* hub = event->hub;
    std::unique_lock<std::mutex> lock(hub->mutex);
    if (timeoutMs == waitForever) {
        hub->changed.wait(lock, [event] { return event->signalled.load(); });
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        hub->changed.wait_until(lock, deadline, [event] { return event->signalled.load(); });
    }
    return TakeSignal(event);
}

// Both events must come from the same copy of this code, since they share its hub.
int32_t WaitForEitherEvent(PlatformEvent* first, PlatformEvent* second) {
    EventHub* hub = first->hub;
    std::unique_lock<std::mutex> lock(hub->mutex);
    hub->changed.wait(lock, [first, second] { return first->signalled || second->signalled; });
    if (TakeSignal(first)) {
        return 0;
    }
    TakeSignal(second);
    return 1;
}

} // namespace trv
