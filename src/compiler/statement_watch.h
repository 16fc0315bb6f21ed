// The warnings pass: hooks that the watched command loop runs around every statement, which
// look at the text and the context and report constructs that compile into something other
// than they seem to say. They read the context only, so a watched compile builds the same Song.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"
#include "compiler/diagnostics.h"

namespace trv {

constexpr int32_t patternNameCount = 256;

struct StatementWatch {
    const WarningSink* sink;
    const uint8_t* textStart;
    const uint8_t* fileEnd;       // the end of the file, where the end of the text is reported
    const uint8_t* furthest;      // furthest statement start read; not above it, a repeat replays
    const uint8_t* statement;     // start of the statement being read
    bool replaying;               // the statement was read before: its warnings were given then
    bool durationSeen;            // a duration letter came before; notes before it last 1 tick
    bool ownRows;                 // the open Pattern plays its own Rows, not those of an R
    bool notesAfterRepeatWarned;  // once per R
    const uint8_t* repeatOpen;    // the last '('
    const uint8_t* keyStatement;  // a K that changed the key in the open bar, or nullptr
    const uint8_t* keyEnd;
    int32_t notesAtKey[voiceCount];
    uint16_t patternVoices;       // voices with notes merged into the open Pattern
    uint16_t definedInstruments;  // letters the score has defined with J..R or J..S
    // What a setting statement found before it ran.
    uint8_t tempo;
    uint8_t stepsPerTick;
    uint8_t decayPeriod[slotCount];
    uint8_t voiceInstrument;
    Instrument instrument[instrumentCount];
    int8_t keyAccidentals[accidentalLetters];
    // The voices of the bars: where the notes after a bar line go.
    bool voiceChosen;             // a V since the last bar line, P or R
    bool voiceResetWarned;        // once per bar
    uint16_t lastBarVoices;       // voices that wrote in the last bar with notes
    uint8_t lastBarVoice;         // the voice that bar ended in
    uint16_t barVoices;           // voices that wrote in any bar so far
    // Percussion mode: the voice that took up the last _, and later voices it plays for.
    const uint8_t* percussionStatement; // the last _, or nullptr
    int32_t percussionOwner;            // first voice to play after it; -1 none yet
    bool percussionInRun;               // the _ was written since the current voice's V
    uint16_t melodicVoices;             // voices with notes outside percussion mode
    uint16_t carriedPending;            // carried voices whose Instrument the Pattern gives
    const uint8_t* carriedNote[voiceCount]; // first note a carried mode plays, per voice
    const uint8_t* carriedMode[voiceCount]; // the _ it came from
    uint8_t carriedOwner[voiceCount];
    uint8_t carriedInstrument[voiceCount];
    // The Instruments voices play.
    const uint8_t* patternFirstNote[voiceCount];        // each voice's first in the open Pattern
    const uint8_t* instrumentFirstNote[instrumentCount]; // first note played with each letter
    uint8_t instrumentFirstVoice[instrumentCount];
    // Bytes above 0x7F: the text before this was looked at.
    const uint8_t* scannedTo;
    int32_t eventsBefore; // the current voice's events before a note statement
    uint32_t firstNameOffset[patternNameCount]; // statement that gave each name first
};

void StartWatch(StatementWatch* watch, const WarningSink* sink, const uint8_t* textStart,
                uint32_t textSize);
void WatchBefore(StatementWatch* watch, const CompileContext* context, uint8_t symbol,
                 const uint8_t* start);
void WatchAfter(StatementWatch* watch, const CompileContext* context, uint8_t symbol);
// At the end of the text, before the last Pattern closes.
void WatchEnd(StatementWatch* watch, const CompileContext* context);
// Fills in what the watch knows about the statement that failed.
void CompleteFault(const StatementWatch* watch, CompileFault* fault, const uint8_t* textStart);

} // namespace trv
