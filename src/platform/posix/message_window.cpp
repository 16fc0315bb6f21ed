// The player's message window on POSIX: a record with its own queue, mutex and condition
// variable. The plug-in's library posts to it with its own copy of this code, so everything a
// post needs is in the record itself.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace trv {

// A Windows thread queue also refuses posts beyond a limit; this one is far more than the player
// ever has pending.
constexpr size_t messageQueueCapacity = 256;

struct MessageWindow {
    std::mutex mutex;
    std::condition_variable arrived;
    size_t first; // index of the oldest message in the ring
    size_t count;
    uint32_t messages[messageQueueCapacity];
};

void* CreateMessageWindow() {
    return new (std::nothrow) MessageWindow{{}, {}, 0, 0, {}};
}

// Only the message number is kept: the player reads nothing else. A null window stands for a
// host without a window, and the message goes nowhere. When the queue is full the message is
// dropped, as Windows drops a post to a full queue.
void PostWindowMessage(void* window, uint32_t message, uintptr_t, intptr_t) {
    MessageWindow* box = static_cast<MessageWindow*>(window);
    if (box == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        if (box->count == messageQueueCapacity) {
            return;
        }
        box->messages[(box->first + box->count) % messageQueueCapacity] = message;
        box->count += 1;
    }
    box->arrived.notify_one();
}

bool WaitWindowMessage(void* window, uint32_t timeoutMs, uint32_t* message) {
    MessageWindow* box = static_cast<MessageWindow*>(window);
    std::unique_lock<std::mutex> lock(box->mutex);
    auto pending = [box] { return box->count > 0; };
    if (timeoutMs == waitForever) {
        box->arrived.wait(lock, pending);
    } else if (!box->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), pending)) {
        return false;
    }
    *message = box->messages[box->first];
    box->first = (box->first + 1) % messageQueueCapacity;
    box->count -= 1;
    return true;
}

void DestroyMessageWindow(void* window) {
    delete static_cast<MessageWindow*>(window);
}

} // namespace trv
