// Loading a score for the plug-in: the compiler makes the Song, the synthesizer its tables,
// and one arena owns every block of both.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "synth/synth.h"

namespace trv {

// A loaded score. The arena's links point into the record, so it stays where it was loaded.
struct LoadedScore {
    BlockArena arena;          // owner of every block of the Song and its tables
    const Song* song;          // nullptr unless loaded
    const SynthTables* tables; // nullptr unless built
};

// Compiles the file, and builds the Song's tables when asked. Returns the Song's length in
// bytes of PCM (frames x 4), or 0 on any failure. Non-zero with buildTables set: the record
// holds the Song and its tables. Otherwise the arena is empty on return.
uint64_t LoadScore(LoadedScore* score, const char* fileName, bool buildTables);

// The same for a file already opened (by a wide name, say), which the load closes.
uint64_t LoadOpenedScore(LoadedScore* score, PlatformFile* file, bool buildTables);

// Hands back every block of the score.
void ReleaseScore(LoadedScore* score);

} // namespace trv
