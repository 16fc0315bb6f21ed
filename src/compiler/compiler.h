// The score compiler's interface: loading, the symbol reader, the handlers of notes,
// durations and directives, and the one compile error.
#pragma once

#include <cstdint>

#include "compiler/arena.h"
#include "compiler/compile_context.h"
#include "compiler/play_state.h"

// The one compile error: thrown by AbortCompile (and by an arena that runs out of memory),
// caught only by LoadScore.
struct CompileError {};

constexpr uint8_t endOfText = 255;

// Compiles the file into the state record. Returns the Song's length in bytes of PCM
// (frames x 4), or 0 on any failure. Non-zero with buildTables set: the record holds the Song
// and its synthesis tables, owned by its arena. Otherwise the arena is empty on return.
uint64_t LoadScore(PlayState* state, const char* fileName, bool buildTables);
// Initialises the context, runs the command loop and the finishing steps; returns the length.
uint64_t Compile(CompileContext* context);

// Symbol reader (defined inline in compiler/reader.h): control bytes and bytes above 0x7F
// are invisible, letters fold to upper case.
inline uint8_t NextSymbol(CompileContext* context);   // next symbol, or endOfText
inline void UnreadSymbol(CompileContext* context);    // one level of take-back
inline uint8_t ReadHexDigit(CompileContext* context); // 0..15
inline uint8_t ReadHexByte(CompileContext* context);  // two hex digits, high first
inline uint8_t ReadLetterIndex(CompileContext* context); // A..P as 0..15
[[noreturn]] void AbortCompile(CompileContext* context);

// Notes, durations and voice events.
void ReadDuration(CompileContext* context, uint8_t baseTicks);
void ReadNote(CompileContext* context, uint8_t symbol); // also the handler of unknown symbols
void AppendVoiceEvent(CompileContext* context, uint8_t code);
void SplitOffTicks(CompileContext* context, uint8_t ticks);
void SplitOffFraction(CompileContext* context, uint8_t shift);

// Directives; each runs after the command loop has read its symbol.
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

#include "compiler/reader.h"
