// The arrangement's interface: the Song record and its constants, the arena that owns a load's
// blocks, the step table and the length of a Song.
#pragma once

#include <cstdint>

#include "arrangement/arena.h"
#include "arrangement/constants.h"
#include "arrangement/song.h"
#include "arrangement/step_table.h"

namespace trv {

// Frames of PCM that the Patterns from first on last, in 64 bits.
uint64_t SongFrames(const Pattern* first);
// Frames of one tick of the Pattern: its steps per tick at its tempo.
uint64_t TickFrames(const Pattern* pattern);

} // namespace trv
