// The CompileContext: the compiler's private working state, everything one compilation reads
// and writes, fields in a fixed order; and the records of the voices' pending events.
#pragma once

#include <cstdint>

#include "arrangement/arrangement.h"
#include "compiler/diagnostics.h"

namespace trv {

struct StatementWatch;
struct LengthTally;

constexpr int32_t accidentalLetters = 7; // C D E F G A B
constexpr int32_t repeatArmed = -1;      // repeatCount after (, until its ) gives the count

// One pending note or rest of a voice.
struct VoiceEvent {
    uint8_t duration; // remaining ticks, 1..254; 255 is the end marker of a list
    uint8_t level;    // the voice's level index when the event was written
    uint8_t code;     // note code: bits 0-3 degree, 4-6 kind, 7 downward
};
static_assert(sizeof(VoiceEvent) == 3, "VoiceEvent must be 3 bytes");

constexpr uint8_t endOfVoiceList = 255;

// A bar line as written, where the compile met it: the open Pattern follows `previous` (the
// list head for the first), and the bar line comes after its first `row` Rows.
struct BarMark {
    const Pattern* previous;
    uint32_t row;
};

// Note code kinds (bits 4 to 6).
constexpr uint8_t codeKindMask = 0x70;
constexpr uint8_t codeNatural = 0x10;
constexpr uint8_t codeSharp = 0x20;
constexpr uint8_t codeDoubleSharp = 0x30;
constexpr uint8_t codeFlat = 0x40;
constexpr uint8_t codeDoubleFlat = 0x50;
constexpr uint8_t codePercussion = 0x60;
constexpr uint8_t codeRest = 0x70;
constexpr uint8_t codeDownward = 0x80;
constexpr uint8_t codeDegreeMask = 0x0F;
// The note mode is the kind bits its notes start with: none in plain mode.
constexpr uint8_t codePlain = 0x00;

// The pending events of one voice, in time order.
struct VoiceList {
    VoiceEvent* events; // arena block of capacity entries
    int32_t count;      // events stored
    int32_t capacity;   // room in events; always at least count + 1 for the end marker
};

// Entry v is the slot of voice v; always a permutation of 0..15.
struct PanMap {
    uint8_t slot[voiceCount];
};

constexpr int32_t panPresetCount = 10;
constexpr uint8_t customPanMap = 10; // panMaps[10], built by ZZ

struct CompileContext {
    int32_t rowCount;                 // Rows kept in rowBuffer
    int32_t rowCapacity;              // Rows that rowBuffer can hold
    int32_t repeatCount;              // replays owed by the repeat; -1 = armed, waiting for ')'
    const uint8_t* unreadPosition;    // where the last NextSymbol began
    const uint8_t* readPosition;      // where the next NextSymbol begins
    const uint8_t* textEnd;           // the NUL that ends the prepared text
    uint8_t* textStart;               // first byte of the score text (an arena block)
    const uint8_t* repeatStart;       // where a repeat replays from
    BlockArena* arena;                // owner of every block of this load
    VoiceList voiceLists[voiceCount]; // pending events of each voice
    Pattern patterns;                 // list head: patterns.next is the first Pattern
    Pattern* patternTail;             // last closed Pattern (or &patterns)
    Pattern openPattern;              // the Pattern being built
    uint8_t voiceInstrument[voiceCount];
    Instrument instruments[instrumentCount];
    Row* rowBuffer;                   // Rows of openPattern
    uint8_t voiceLevel[voiceCount];   // level index per voice
    uint8_t noteMode;                 // codePlain, codeDownward or codePercussion
    int8_t voiceShift[voiceCount];    // scale-degree shift per voice
    uint8_t noteLength;               // current duration in ticks
    uint8_t panPreset;                // 0..9 presets, 10 custom
    PanMap panMaps[panPresetCount + 1];
    uint8_t options;                  // bit 0 per-voice accidentals, bit 1 keep accidentals at next bar
    uint8_t lastPitch[voiceCount];    // last resolved pitch per voice
    int8_t keyAccidentals[accidentalLetters];
    int8_t runningAccidentals[voiceCount][accidentalLetters];
    uint8_t currentVoice;             // voice that receives notes
    int8_t transpose;                 // semitones
    uint8_t decayFlag;                // set by the first J..T naming a letter other than A
    uint32_t textSize;                // bytes read from the file: the offset of its end
    CompileFault fault;               // what AbortCompile found; kind none until then
    StatementWatch* watch;            // the warnings pass, or nullptr
    LengthTally* tally;               // a compile for the length only, or nullptr
    uint16_t definedInstruments;      // bit i: Instrument i was given a sound by J..R or J..S
    uint16_t soundingVoices;          // bit v: voice v has merged a note into Rows of its own
    uint32_t barCount;                // bar lines as written: a repeat's replay counts none
    const uint8_t* furthestBar;       // the text after the furthest bar line counted
    BarMark* barMarks;                // where the bars as written start and end, in the order read
    uint32_t barMarkCount;
    uint32_t barMarkCapacity;
    bool awaitingBar;                 // no event written since the furthest bar line: no bar open
};

} // namespace trv
