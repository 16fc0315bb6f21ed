// What the extended file information tells about a file, learned by one compile and kept for
// the last file asked about.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/format_information.h"

namespace trv {

struct FileDetails {
    bool playable;    // the score compiles into a Song with at least one frame
    int32_t lengthMs; // as GetFileInfo reports it, when playable
    char formatInformation[formatInformationCapacity];
};

// The details of the opened file, which this closes: from the cache when the same name (in the
// same form, narrow or wide) with the same stamp was asked about last, otherwise compiled and
// cached. False when the file cannot be looked at.
bool LookUpFileDetails(PlatformFile* file, const char* name, bool wideName, FileDetails* details);

} // namespace trv
