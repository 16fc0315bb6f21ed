// The text a listener reads about a score in the host's file information dialog.
#pragma once

#include <cstddef>

#include "arrangement/arrangement.h"

namespace trv {

// Room for the longest description, its terminator included.
constexpr size_t formatInformationCapacity = 512;

// A few lines, ended by line feeds: length, voices that sound, Patterns, bars, tempo range and
// the Instruments the score defines.
void DescribeSong(const Song* song, char* text);

// For a file that does not compile, and for a Song without a frame.
void DescribeFailedScore(const char* fault, char* text); // fault: "line L, column C: why", or empty
void DescribeSilentScore(char* text);

} // namespace trv
