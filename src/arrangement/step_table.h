// The step table: output frames per step by tempo, tempo m x rateMultiple x 215 / 256 frames,
// at least 1. Built once, when the program is compiled.
#pragma once

#include <cstdint>

#include "arrangement/constants.h"

namespace trv {

struct StepTable {
    int32_t frames[tempoCount];
};

constexpr StepTable MakeStepTable() {
    constexpr int32_t stepNumerator = 215;
    constexpr int32_t stepShift = 8;
    StepTable table = {};
    for (int32_t tempo = 0; tempo < tempoCount; tempo++) {
        int32_t frames = (tempo * rateMultiple * stepNumerator) >> stepShift;
        table.frames[tempo] = frames == 0 ? 1 : frames;
    }
    return table;
}

constexpr StepTable stepTable = MakeStepTable();

// Frames of one step of a Pattern at this tempo.
constexpr int32_t StepFrames(uint8_t tempo) {
    return stepTable.frames[tempo];
}

} // namespace trv
