// The score compiler's internal interface, shared by its own files and its tests: context
// set-up, the command loop, the symbol reader, the handlers of the statements read out of the
// command loop's body, row merging and Patterns.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"
#include "compiler/compiler.h"
#include "compiler/reader.h"

namespace trv {

constexpr int32_t initialEventCapacity = 64;
constexpr int32_t eventCapacityGrowth = 64;
constexpr int32_t initialRowCapacity = 256;
constexpr int32_t rowBufferGrowth = 256;

// Every field of the context except the arena, textStart and textEnd, as a compilation starts;
// takes the voice lists and the first rowBuffer from the arena.
void InitCompileContext(CompileContext* context);
// Reads statements until the end of the text, without the finishing steps.
void RunCommandLoop(CompileContext* context);
// Initialises the context, runs the command loop and the finishing steps, and places the Song
// in the arena. Throws LoadError at a fault in the score.
const Song* Compile(CompileContext* context);

// True when the list holds a note, not only rests.
inline bool HoldsNote(const VoiceList& list) {
    for (int32_t i = 0; i < list.count; i++) {
        if ((list.events[i].code & codeKindMask) != codeRest) {
            return true;
        }
    }
    return false;
}

// Adds eventCapacityGrowth entries to the list's block, zero-filled. Notes, rests, durations
// and V are read in the command loop's own body (compiler/notes.h, compiler/durations.h).
void GrowVoiceList(CompileContext* context, VoiceList* list);

// Directives; each runs after the command loop has read its symbol.
void ReadRepeatStart(CompileContext* context); // (
void ReadRepeatEnd(CompileContext* context);   // ) d
void ReadComment(CompileContext* context);     // / to the end of the line
void ReadTranspose(CompileContext* context, int8_t sign); // < and >
void ReadTempo(CompileContext* context);                  // =hh
void ReadInstrumentDefinition(CompileContext* context);   // J
void ReadKeySignature(CompileContext* context);           // K
void ReadLevel(CompileContext* context);                  // L
void ReadStepsPerTick(CompileContext* context);           // N
void ReadOptions(CompileContext* context);                // O
void ReadDegreeShift(CompileContext* context);            // U
void ReadInstrumentChoice(CompileContext* context);       // Y
void ReadPanMap(CompileContext* context);                 // Z and ZZ

// Row merging: cuts the pending events of the 16 voices into Rows of the open Pattern,
// resolving each note code into a pitch index and each voice into its slot.
void MergeRows(CompileContext* context);
// The same for a compile for the length: only the Rows' count, and their ticks in the tally.
void MergeRowTicks(CompileContext* context);
void KeepRows(CompileContext* context, int32_t count); // count more Rows, growing rowBuffer ahead
void GrowRowBuffer(CompileContext* context); // rowBufferGrowth more Rows; the open Pattern follows
void SettleRows(CompileContext* context);    // trims the open Pattern's own Rows to rowCount
void ClosePattern(CompileContext* context);
Pattern* FindPattern(CompileContext* context, uint8_t id); // first closed Pattern with id, or nullptr
void ReadBarLine(CompileContext* context);         // M
void ReadNewPattern(CompileContext* context);      // P or P hh
void ReadRepeatedPattern(CompileContext* context); // R hh

// Bars as written (bar_starts.cpp): where each starts and ends, noted as the compile goes and
// placed in frames once the Song is. A bar starts with its first pending events, seen before a
// Pattern closes, before a repeat replays, or at its M: CloseBarLine follows the merge of an M
// that is a bar line as written, told the Rows the open Pattern had before it.
void StartBarMarks(CompileContext* context);
void NoteBarEventsAtClose(CompileContext* context);
void NoteBarEventsAtReplay(CompileContext* context);
void CloseBarLine(CompileContext* context, int32_t rowsBefore);
void PlaceBarStarts(CompileContext* context, Song* song);

} // namespace trv
