// The step table (samples per step by tempo) and the Song's length in bytes of PCM.
#include "arrangement/arrangement.h"

namespace {

constexpr int32_t stepNumerator = 215; // 215 / 256 of rateMultiple samples per tempo unit
constexpr int32_t stepShift = 8;
constexpr uint64_t bytesPerFrame = 4;

uint64_t PatternFrames(const CompileContext* context, const Pattern* pattern) {
    uint64_t framesPerTick = static_cast<uint64_t>(pattern->stepsPerTick) *
                             static_cast<uint32_t>(context->stepTable[pattern->tempo]);
    uint64_t ticks = 0;
    for (const Row* row = pattern->rows; row->duration != 0; row++) {
        ticks += row->duration;
    }
    return ticks * framesPerTick;
}

} // namespace

void BuildStepTable(CompileContext* context) {
    for (int32_t tempo = 0; tempo < stepTableSize; tempo++) {
        int32_t samples = (tempo * context->rateMultiple * stepNumerator) >> stepShift;
        context->stepTable[tempo] = samples == 0 ? 1 : samples;
    }
}

uint64_t SongLength(const CompileContext* context) {
    uint64_t frames = 0;
    for (const Pattern* pattern = context->patterns.next; pattern != nullptr; pattern = pattern->next) {
        frames += PatternFrames(context, pattern);
    }
    return frames * bytesPerFrame;
}
