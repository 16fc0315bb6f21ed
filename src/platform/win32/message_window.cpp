// The player's window on Win32: a message-only window, pumped on the thread that created it.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

static constexpr const char* windowClassName = "TrvPlayMessageWindow";

// Registering twice fails harmlessly with ERROR_CLASS_ALREADY_EXISTS.
static bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = windowClassName;
    return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void* CreateMessageWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterWindowClass(instance)) {
        return nullptr;
    }
    return CreateWindowExA(0, windowClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                           nullptr);
}

// Takes the next message posted to this window; other windows keep theirs.
static bool TakeWindowMessage(HWND window, uint32_t* message) {
    MSG entry;
    if (!PeekMessageA(&entry, window, 0, 0, PM_REMOVE)) {
        return false;
    }
    *message = entry.message;
    return true;
}

bool WaitWindowMessage(void* window, uint32_t timeoutMs, uint32_t* message) {
    HWND handle = static_cast<HWND>(window);
    DWORD start = GetTickCount();
    for (;;) {
        if (TakeWindowMessage(handle, message)) {
            return true;
        }
        // Unsigned differences stay right across the tick counter's wrap.
        DWORD elapsed = GetTickCount() - start;
        if (timeoutMs != waitForever && elapsed >= timeoutMs) {
            return false;
        }
        DWORD remaining = timeoutMs == waitForever ? INFINITE : timeoutMs - elapsed;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, remaining, QS_ALLINPUT) == WAIT_TIMEOUT) {
            return TakeWindowMessage(handle, message);
        }
    }
}

void DestroyMessageWindow(void* window) {
    DestroyWindow(static_cast<HWND>(window));
}

} // namespace trv
