// libFuzzer target: any bytes through the library: checked, opened, and read by players that
// seek and read in steps the input's last bytes choose, against a player from the start.
#include <cstdio>
#include <cstdlib>

#include "score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = trv::CheckLibrary(data, size, trv::extendedReadFrameLimit);
    if (fault != nullptr) {
        std::fprintf(stderr, "library check: %s\n", fault);
        std::abort();
    }
    return 0;
}
