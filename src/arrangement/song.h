// The records a compilation produces and the synthesizer consumes: Song, Pattern, Row,
// VoiceEvent, VoiceList, Instrument and PanMap. Records only; the operations live elsewhere.
#pragma once

#include <cstdint>

constexpr int32_t voiceCount = 16;  // voices 0..15 (what the score writes to)
constexpr int32_t slotCount = 16;   // slots 0..15 (oscillators; even left, odd right)
constexpr int32_t ticksPerWhole = 192;

// One time step of a Pattern: 33 bytes with no gaps.
struct Row {
    uint8_t duration;         // ticks, 1..254; 0 marks the terminator Row
    uint8_t pitch[slotCount]; // pitch index per slot: 0 rest, 1..72 semitones, 73..88 percussion
    uint8_t attack[slotCount];// 0 = the slot goes on; otherwise a new note starts at this level index
};
static_assert(sizeof(Row) == 33, "Row must be 33 bytes with no gaps");

// One compiled section of the score.
struct Pattern {
    Pattern* next;                    // next Pattern of the Song; nullptr for the last
    Row* rows;                        // Rows ended by duration 0; own or borrowed through R
    uint8_t id;                       // id in effect when closed (P hh); 0 = none
    uint8_t slotInstrument[slotCount];// Instrument index 0..15 that each slot plays
    uint8_t slotVoice[slotCount];     // voice mapped to each slot; not read by synthesis
    uint8_t decayPeriod[slotCount];   // steps between decay steps of slot j; 0 = no decay
    uint8_t stepsPerTick;             // 1, 2, 4, 8 or 16
    uint8_t tempo;                    // 1..127, index into stepTable
    int8_t keySignature;              // sharps (+) or flats (-) at closing; not read by synthesis
    uint8_t refId;                    // id whose Rows this Pattern borrows; 0 = its own
};

// One pending note or rest of a voice.
struct VoiceEvent {
    uint8_t duration; // remaining ticks, 1..254; 255 is the end marker of a list
    uint8_t level;    // the voice's level index when the event was written
    uint8_t code;     // note code: bits 0-3 degree, 4-6 kind, 7 downward
};
static_assert(sizeof(VoiceEvent) == 3, "VoiceEvent must be 3 bytes");

constexpr uint8_t endOfVoiceList = 255;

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

// The pending events of one voice, in time order.
struct VoiceList {
    VoiceEvent* events; // arena block of capacity entries
    int32_t count;      // events stored
    int32_t capacity;   // room in events; always at least count + 1 for the end marker
};

// One sound definition, A to P.
struct Instrument {
    uint8_t kind;      // 0 harmonic, 1 noise
    uint8_t params[8]; // harmonic strengths 1..8, or noise seed (0-3) and taps (4-7), 0..15 each
    uint8_t volume;    // 0..15; 0 = silent
};

constexpr int32_t instrumentCount = 16;
constexpr uint8_t instrumentHarmonic = 0;
constexpr uint8_t instrumentNoise = 1;

// Entry v is the slot of voice v; always a permutation of 0..15.
struct PanMap {
    uint8_t slot[voiceCount];
};

constexpr int32_t panPresetCount = 10;
constexpr uint8_t customPanMap = 10; // panMaps[10], built by ZZ

constexpr Instrument defaultInstruments[instrumentCount] = {
    // kind  params                              volume
    {0, {14, 15, 10, 5, 4, 14, 0, 0}, 14}, // A
    {0, {4, 8, 15, 8, 15, 2, 0, 0}, 15},   // B
    {0, {14, 0, 5, 0, 15, 0, 0, 0}, 10},   // C
    {0, {15, 4, 0, 8, 0, 0, 0, 0}, 11},    // D
    {0, {4, 15, 2, 8, 1, 4, 0, 0}, 13},    // E
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // F
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // G
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // H
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // I
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // J
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // K
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // L
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // M
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // N
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // O
    {0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},      // P
};

// Presets differ only in voices 0..5; voices 6..15 keep their own slot.
constexpr PanMap panMapPresets[panPresetCount] = {
    {{0, 2, 4, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 0: left 0 1 2
    {{0, 2, 1, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 1: left 0 1 3
    {{0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 2: left 0 2 3
    {{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 3: left 0 1 4
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 4: left 0 2 4
    {{0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 5: left 0 3 4
    {{0, 2, 1, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 6: left 0 1 5
    {{0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 7: left 0 2 5
    {{0, 1, 3, 2, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 8: left 0 3 5
    {{0, 1, 3, 5, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}, // 9: left 0 4 5
};

constexpr PanMap identityPanMap = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
