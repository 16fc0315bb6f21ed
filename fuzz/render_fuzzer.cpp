// libFuzzer target: any bytes loaded as a score with and without tables, the start of its Song
// rendered, block sizes and total checked against the length, and rendered again from positions
// that the input's last bytes choose, checked against the render from the start.
#include <cstdio>
#include <cstdlib>

#include "score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = trv::CheckRender(data, size, trv::renderPostLimit);
    if (fault != nullptr) {
        std::fprintf(stderr, "render check: %s\n", fault);
        std::abort();
    }
    return 0;
}
