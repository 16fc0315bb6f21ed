// libFuzzer target: any bytes read through the extended-read entry points, as the host's
// converter and scanners read a file: the reads' sizes, the destination's alignment and the
// times sought to come from the input's last bytes; checked against a render from the start.
#include <cstdio>
#include <cstdlib>

#include "score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = trv::CheckExtendedRead(data, size, trv::extendedReadFrameLimit);
    if (fault != nullptr) {
        std::fprintf(stderr, "extended read check: %s\n", fault);
        std::abort();
    }
    return 0;
}
