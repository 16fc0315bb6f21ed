// libFuzzer target: any bytes loaded as a score without tables, as the host's length queries
// load them. Fast, so it explores the compiler far more than the render target can.
#include <cstdio>
#include <cstdlib>

#include "score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = trv::CheckCompile(data, size);
    if (fault != nullptr) {
        std::fprintf(stderr, "compile check: %s\n", fault);
        std::abort();
    }
    return 0;
}
