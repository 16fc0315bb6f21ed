// Messages to the user and to the host's window on Win32: a message box and a posted message.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

void ShowMessageBox(void* ownerWindow, const char* text, const char* caption) {
    MessageBoxA(static_cast<HWND>(ownerWindow), text, caption, MB_OK);
}

void PostWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PostMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

} // namespace trv
