// The compiled Song, which the compiler produces and the synthesizer reads: its Patterns of
// Rows and its Instruments. Read-only once compiled; any number of players may share one.
#pragma once

#include <cstdint>

#include "arrangement/constants.h"

namespace trv {

// One time step of a Pattern: 33 bytes with no gaps.
struct Row {
    uint8_t duration;          // ticks, 1..254; 0 marks the terminator Row
    uint8_t pitch[slotCount];  // pitch index per slot: 0 rest, 1..72 semitones, 73..88 percussion
    uint8_t attack[slotCount]; // 0 = the slot goes on; otherwise a new note starts at this level index
};
static_assert(sizeof(Row) == 33, "Row must be 33 bytes with no gaps");

// One compiled section of the score.
struct Pattern {
    Pattern* next;                     // next Pattern of the Song; nullptr for the last
    Row* rows;                         // Rows ended by duration 0; own or borrowed through R
    uint8_t id;                        // id in effect when closed (P hh); 0 = none
    uint8_t slotInstrument[slotCount]; // Instrument index 0..15 that each slot plays
    uint8_t decayPeriod[slotCount];    // steps between decay steps of slot j; 0 = no decay
    uint8_t stepsPerTick;              // 1, 2, 4, 8 or 16
    uint8_t tempo;                     // 1..127, index into stepFrames
    uint8_t refId;                     // id whose Rows this Pattern borrows; 0 = its own
};

// One sound definition, A to P.
struct Instrument {
    uint8_t kind;      // 0 harmonic, 1 noise
    uint8_t params[8]; // harmonic strengths 1..8, or noise seed (0-3) and taps (4-7), 0..15 each
    uint8_t volume;    // 0..15; 0 = silent
};

constexpr uint8_t instrumentHarmonic = 0;
constexpr uint8_t instrumentNoise = 1;

// A whole Song, in the arena of the load that compiled it.
struct Song {
    const Pattern* patterns;                 // the first Pattern; nullptr for none
    Instrument instruments[instrumentCount]; // as the end of the score left them
    uint8_t startLevel[slotCount];           // level index of each slot before its first attack
    uint64_t frameCount;                     // frames of PCM the Song lasts
    // What the score's text said, for describing it to a listener; no player reads these.
    uint16_t definedInstruments; // bit i: the score gave Instrument i a sound of its own
    uint16_t soundingVoices;     // bit v: voice v has a note (not a rest) in a Pattern it plays in
    uint32_t barCount;           // bars as written: every M once, and a last bar of notes after it
    // Where each bar as written starts and ends: bar b (from 0) at frame barFrames[2b], where
    // its first event first plays, to barFrames[2b + 1], its M, or the Song's end for a last
    // bar without M; nullptr without bars, or in a compile for the length.
    const uint64_t* barFrames;
};

} // namespace trv
