// Text between UTF-16 and UTF-8 on Win32, by the system's own converters.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

char* CopyWideAsUtf8(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr,
                                    nullptr);
    if (bytes <= 0) {
        return nullptr;
    }
    char* copy = static_cast<char*>(AllocateHeapBlock(static_cast<size_t>(bytes), false));
    if (copy == nullptr) {
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, copy, bytes, nullptr,
                            nullptr) != bytes) {
        FreeHeapBlock(copy);
        return nullptr;
    }
    return copy;
}

// The whole text is converted first, then cut, so that a short capacity is not an error.
bool CopyUtf8AsWide(const char* text, wchar_t* wide, size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    size_t bytes = static_cast<size_t>(units) * sizeof(wchar_t);
    wchar_t* whole = static_cast<wchar_t*>(AllocateHeapBlock(bytes, false));
    if (whole == nullptr) {
        return false;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, whole, units);
    size_t kept = static_cast<size_t>(units) - 1;
    if (kept > capacity - 1) {
        kept = capacity - 1;
    }
    for (size_t i = 0; i < kept; ++i) {
        wide[i] = whole[i];
    }
    wide[kept] = L'\0';
    FreeHeapBlock(whole);
    return true;
}

} // namespace trv
