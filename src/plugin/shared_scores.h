// Loaded scores shared by the extended read handles open on one file: a Song and its tables
// never change once loaded, so the states of any number of handles may read one copy, and a
// host that opens a file on many threads compiles it and builds its tables once.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/score_load.h"

namespace trv {

struct SharedScore {
    LoadedScore score; // loaded in place: its arena's links point into this record
    uint64_t bytes;    // what LoadScore returned
    char* name;        // heap copy of the name it was opened by
    bool wideName;     // that name came as wide characters (and is kept as UTF-8)
    FileStamp stamp;   // the file's stamp when it was loaded
    int32_t users;     // handles reading it
    SharedScore* next;
};

// The score of the opened file, which this closes: the one already loaded for the same name in
// the same form with the same stamp, or a new load. nullptr when the file cannot be decoded.
SharedScore* AcquireScore(PlatformFile* file, const char* name, bool wideName);

// One user fewer; the last one releases the score.
void ReleaseSharedScore(SharedScore* shared);

} // namespace trv
