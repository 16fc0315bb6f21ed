// The LengthTally: what a compile for the length keeps in place of the Rows. Such a compile
// merges only the Rows' count and ticks; its Patterns are left with no Rows but their
// terminators, and the frames are summed here as each Pattern closes.
#pragma once

#include <cstdint>

namespace trv {

constexpr uint64_t noTicks = UINT64_MAX; // an id under which no Pattern has closed yet
constexpr int32_t patternIdCount = 256;
constexpr int32_t tickWindow = 4096; // ticks a merge marks at a time

struct LengthTally {
    uint64_t frames;                      // of the Patterns closed so far
    uint64_t openTicks;                   // merged into the open Pattern's own Rows
    uint64_t borrowedTicks;               // of the Rows that the open Pattern borrows through R
    uint64_t idTicks[patternIdCount];     // of the Rows of the first Pattern closed with each id
    uint8_t tickMarks[tickWindow];        // 1 where a Row starts in the window; 0 between merges
};

void StartTally(LengthTally* tally);

} // namespace trv
