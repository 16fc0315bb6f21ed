// libFuzzer target: any bytes asked about through the extended file information, every key in
// both forms and into values of several sizes, as the media library and the dialog ask.
#include <cstdio>
#include <cstdlib>

#include "score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = trv::CheckExtendedFileInfo(data, size);
    if (fault != nullptr) {
        std::fprintf(stderr, "extended file information check: %s\n", fault);
        std::abort();
    }
    return 0;
}
