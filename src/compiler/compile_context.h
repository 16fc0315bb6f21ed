// The CompileContext: everything one compilation reads and writes, fields in a fixed order.
#pragma once

#include <cstdint>

#include "arrangement/song.h"
#include "compiler/arena.h"

constexpr int32_t stepTableSize = 128;
constexpr int32_t accidentalLetters = 7; // C D E F G A B

struct CompileContext {
    int32_t waveLength;   // 16384: entries in each Instrument wave table
    int32_t fileSize;     // bytes to read from the file
    int32_t rowCount;     // Rows kept in rowBuffer
    int32_t rowCapacity;  // Rows that rowBuffer can hold
    int32_t rateMultiple; // output sample rate / 11025: 4
    int32_t phaseShift;   // 18: phase >> phaseShift is a wave-table index
    int32_t repeatCount;  // replays owed by the repeat; -1 = armed, waiting for ')'
    int32_t stepTable[stepTableSize]; // samples per step by tempo
    const uint8_t* unreadPosition;    // where the last NextSymbol began
    const uint8_t* readPosition;      // where the next NextSymbol begins
    const uint8_t* textEnd;           // the NUL that ends the prepared text
    uint8_t* textStart;               // first byte of the score text (an arena block)
    const uint8_t* repeatStart;       // where a repeat replays from
    BlockArena arena;                 // owner of every block of this load
    VoiceList voiceLists[voiceCount]; // pending events of each voice
    Pattern patterns;                 // list head: patterns.next is the first Pattern
    Pattern* patternTail;             // last closed Pattern (or &patterns)
    Pattern openPattern;              // the Pattern being built
    uint8_t voiceInstrument[voiceCount];
    Instrument instruments[instrumentCount];
    Row* rowBuffer;                   // Rows of openPattern
    uint8_t voiceLevel[voiceCount];   // level index per voice; after compiling, the per-slot level
    uint8_t noteMode;                 // 0x00 plain, 0x80 downward, 0x60 percussion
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
};
