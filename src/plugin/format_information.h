// The text a listener reads about a score in the host's file information dialog.
#pragma once

#include <cstddef>

#include "compiler/song_summary.h"

namespace trv {

// Room for the longest description, its terminator included.
constexpr size_t formatInformationCapacity = 512;

// For a file that does not compile, and for a Song without a frame.
void DescribeFailedScore(const char* fault, char* text); // fault: "line L, column C: why", or empty
void DescribeSilentScore(char* text);

} // namespace trv
