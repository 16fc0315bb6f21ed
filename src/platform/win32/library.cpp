// Loading a library on Win32: a DLL and its exported functions.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

PlatformLibrary* OpenLibrary(const char* path) {
    return reinterpret_cast<PlatformLibrary*>(LoadLibraryA(path));
}

void* FindLibraryFunction(PlatformLibrary* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void CloseLibrary(PlatformLibrary* library) {
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}

} // namespace trv
