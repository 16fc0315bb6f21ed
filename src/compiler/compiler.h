// The score compiler's interface: a score file in, a Song out.
#pragma once

#include "arrangement/arrangement.h"
#include "compiler/diagnostics.h"
#include "platform/platform.h"

namespace trv {

// Reads and compiles the score file; every block of the Song lands in arena, which must be
// empty. Returns nullptr when the file cannot be read or does not compile, and the arena is
// empty then. The score's text is released before the Song is returned. A report, when given,
// receives the fault (or noMusic for a Song of no length), and with a warning sink in it the
// compile also runs the warnings pass and sums the Song up; the Song is the same either way.
const Song* CompileScore(BlockArena* arena, const char* fileName,
                         CompileReport* report = nullptr);

// The same for a file already opened, which the compile closes whatever the outcome: a caller
// that opened it by a wide name, or looked at it first.
const Song* CompileOpenedScore(BlockArena* arena, PlatformFile* file,
                               CompileReport* report = nullptr);

// The same for a text in memory, any bytes; the compile copies them.
const Song* CompileScoreText(BlockArena* arena, const void* bytes, size_t size,
                             CompileReport* report = nullptr);

// The frames that the Song of an opened file would last, found without writing its Rows: the
// compile of a length query. True where CompileOpenedScore would give a Song; the file is
// closed and the arena empty on return either way.
bool MeasureOpenedScore(BlockArena* arena, PlatformFile* file, uint64_t* frames);

} // namespace trv
