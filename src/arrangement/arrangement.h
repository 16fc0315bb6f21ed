// The arrangement's interface: merging voice events into Rows, bar lines and Patterns,
// the step table and the Song's length.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"

constexpr int32_t rowBufferGrowth = 256;

void MergeRows(CompileContext* context);
void ClosePattern(CompileContext* context);
Pattern* FindPattern(CompileContext* context, uint8_t id); // first closed Pattern with id, or nullptr
void BuildStepTable(CompileContext* context);
// PCM length in bytes (frames x 4) of the Song in context.patterns, in 64 bits.
uint64_t SongLength(const CompileContext* context);

// Score commands; each runs after the command loop has read its symbol.
void ReadBarLine(CompileContext* context);        // M
void ReadNewPattern(CompileContext* context);     // P or P hh
void ReadRepeatedPattern(CompileContext* context);// R hh
