// Loading a library on POSIX: dlopen with every symbol bound at once, kept local to the library.
#include <dlfcn.h>

#include "platform/platform.h"

namespace trv {

// The dlopen handle itself stands for the library. The library stays mapped after CloseLibrary
// (RTLD_NODELETE): the events it created are never destroyed and stay reachable from its data,
// and no code of it can vanish under a thread it left behind.
PlatformLibrary* OpenLibrary(const char* path) {
    return static_cast<PlatformLibrary*>(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
}

void* FindLibraryFunction(PlatformLibrary* library, const char* name) {
    return dlsym(library, name);
}

void CloseLibrary(PlatformLibrary* library) {
    dlclose(library);
}

} // namespace trv
