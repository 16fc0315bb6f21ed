// The length of a chain of Patterns in frames: the same walk the renderer makes over the Rows,
// without the synthesis.
#include "arrangement/arrangement.h"

namespace trv {

namespace {

uint64_t PatternFrames(const Pattern* pattern) {
    uint64_t ticks = 0;
    for (const Row* row = pattern->rows; row->duration != 0; row++) {
        ticks += row->duration;
    }
    return ticks * TickFrames(pattern);
}

} // namespace

uint64_t TickFrames(const Pattern* pattern) {
    return static_cast<uint64_t>(pattern->stepsPerTick) *
           static_cast<uint32_t>(StepFrames(pattern->tempo));
}

uint64_t SongFrames(const Pattern* first) {
    uint64_t frames = 0;
    for (const Pattern* pattern = first; pattern != nullptr; pattern = pattern->next) {
        frames += PatternFrames(pattern);
    }
    return frames;
}

} // namespace trv
