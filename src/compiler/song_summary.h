// What a compiled Song says to a listener: the counts of what its score wrote, and the one text
// every frontend shows for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arrangement/arrangement.h"

namespace trv {

struct SongSummary {
    uint32_t voices;       // voices (V numbers) with a note that sounds
    uint32_t patterns;     // Patterns the score defines that last some time, R replays not again
    uint32_t bars;         // bars as written
    uint32_t tempoSlowest; // quarter notes a minute of the slowest such Pattern; 0 without one
    uint32_t tempoFastest;
    uint16_t instruments;  // bit i: the score gave Instrument i a sound of its own
};

SongSummary SummarizeSong(const Song* song);

// The lines of the file information dialog (length, voices, Patterns, bars, tempo,
// Instruments), each ended by a line feed. Writes at most capacity bytes, terminated when
// capacity > 0, and returns the length of the whole text, as snprintf does.
size_t DescribeSong(const Song* song, char* text, size_t capacity);

// M:SS.mmm under an hour, H:MM:SS.mmm from an hour on, whole milliseconds cut off; returns as
// DescribeSong does.
size_t FormatLength(uint64_t frames, char* text, size_t capacity);

} // namespace trv
