// Auto-reset events on Win32: kernel events, and the wait on two that favours the first.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

static_assert(waitForever == INFINITE);

static HANDLE HandleOf(PlatformEvent* event) {
    return reinterpret_cast<HANDLE>(event);
}

PlatformEvent* CreateAutoResetEvent() {
    return reinterpret_cast<PlatformEvent*>(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

void SignalEvent(PlatformEvent* event) {
    SetEvent(HandleOf(event));
}

void UnsignalEvent(PlatformEvent* event) {
    ResetEvent(HandleOf(event));
}

bool WaitForEvent(PlatformEvent* event, uint32_t timeoutMs) {
    return WaitForSingleObject(HandleOf(event), timeoutMs) == WAIT_OBJECT_0;
}

int32_t WaitForEitherEvent(PlatformEvent* first, PlatformEvent* second) {
    // With bWaitAll FALSE the lowest signalled index is reported and only that event is cleared.
    // A failed wait answers as the second event, so that a producer waiting here stops.
    HANDLE pair[2] = {HandleOf(first), HandleOf(second)};
    return WaitForMultipleObjects(2, pair, FALSE, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
}

} // namespace trv
