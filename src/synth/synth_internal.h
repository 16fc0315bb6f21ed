// The synthesizer's internal steps, shared by its own files and its tests.
#pragma once

#include "synth/synth.h"

namespace trv {

// Fills tables->waveTable with one table per Instrument of the Song, from arena; a silent
// Instrument's table is all zero.
void BuildWaveTables(BlockArena* arena, const Song* song, SynthTables* tables);

} // namespace trv
