// Helpers of the compiler tests: a state record whose context reads a text held in memory,
// and score files written to a temporary folder for LoadScore.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/temporary_scores.h"
#include "compiler/handlers.h"
#include "plugin/score_load.h"

namespace trv {

// A CompileContext on the heap, zero-filled, with an empty arena of its own that
// FreeScoreState releases.
struct ScoreState {
    CompileContext* context;
};

ScoreState MakeScoreState();
void FreeScoreState(ScoreState* score);

// Copies text into an arena block ended by CR LF NUL, as the loader prepares it, and points
// the context's text fields at it; the context is then initialised for compiling.
void StartText(CompileContext* context, const std::string& text);
// Makes text what the reader reads next, prepared the same way, leaving the rest of the context
// as it is.
void SetScoreText(CompileContext* context, const std::string& text);
// Runs the command loop over text without the finishing steps; false on a compile error.
bool ReadStatements(CompileContext* context, const std::string& text);
// Runs Compile over text; the length, or 0 on a compile error. The Song stays in the arena.
uint64_t CompileInMemory(CompileContext* context, const std::string& text);

// Writes the score and loads it; the arena is released afterwards if tables were built.
uint64_t LoadScoreText(const std::string& bytes, bool buildTables, BlockArena* arenaAfter);

// Reads the symbols of text until the end: every value that NextSymbol returned.
std::vector<uint8_t> ReadAllSymbols(const std::string& text);

struct EventView {
    int32_t duration;
    int32_t code;
    bool operator==(const EventView&) const = default;
};
std::vector<EventView> EventsOf(const CompileContext* context, int32_t voice);

} // namespace trv
