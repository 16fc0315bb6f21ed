// The score compiler's internal helpers: context set-up, the command loop and the handlers
// of the constructs that steer the reader, shared by the compiler's own files and its tests.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"

constexpr int32_t initialEventCapacity = 64;
constexpr int32_t eventCapacityGrowth = 64;
constexpr int32_t initialRowCapacity = 256;

// Every field of the context except the arena, fileSize, textStart and textEnd, as a
// compilation starts; takes the voice lists and the first rowBuffer from the arena.
void InitCompileContext(CompileContext* context);
// Reads statements until the end of the text, without the finishing steps.
void RunCommandLoop(CompileContext* context);

void ReadVoice(CompileContext* context);       // V d
void ReadRepeatStart(CompileContext* context); // (
void ReadRepeatEnd(CompileContext* context);   // ) d
void ReadComment(CompileContext* context);     // / to the end of the line
