// File information for the host: a file's title and its length.
#pragma once

#include <cstdint>

namespace trv {

// The title after the path's last backslash, the length from a compile without tables; a null
// or empty name asks about the current file.
void GetFileInfo(const char* fileName, char* title, int32_t* lengthMs);
void TitleFromPath(const char* path, char* title);

} // namespace trv
