// The score compiler's interface: a score file in, a Song out.
#pragma once

#include "arrangement/arrangement.h"

namespace trv {

// Reads and compiles the score file; every block of the Song lands in arena, which must be
// empty. Returns nullptr when the file cannot be read or does not compile, and the arena is
// empty then. The score's text is released before the Song is returned.
const Song* CompileScore(BlockArena* arena, const char* fileName);

} // namespace trv
