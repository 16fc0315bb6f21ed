// Song lengths as the host counts them.
#pragma once

#include <cstdint>

namespace trv {

// floor(floor(bytes / 4) x 10 / 441), exact, clamped to the largest int32_t.
int32_t LengthInMilliseconds(uint64_t bytes);

} // namespace trv
