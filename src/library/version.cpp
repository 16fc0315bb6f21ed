// The version of the library that runs.
#include "trv/trv.h"

#define TRV_TEXT(x) #x
// The extra macro level expands the version macros to numbers before # quotes them.
#define TRV_VERSION_TEXT(major, minor, patch) TRV_TEXT(major) "." TRV_TEXT(minor) "." TRV_TEXT(patch)

uint32_t trv_version(void) {
    // Minor and patch must stay below 256; 1.2.3 gives 0x010203.
    return uint32_t{TRV_VERSION_MAJOR} << 16 | uint32_t{TRV_VERSION_MINOR} << 8 | TRV_VERSION_PATCH;
}

const char* trv_version_string(void) {
    return TRV_VERSION_TEXT(TRV_VERSION_MAJOR, TRV_VERSION_MINOR, TRV_VERSION_PATCH);
}
