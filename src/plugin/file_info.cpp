// File information for the host: a file's title from its path and its length in milliseconds
// from a compile without synthesis tables.
#include "plugin/file_info.h"

#include <cstring>

#include "plugin/lengths.h"
#include "plugin/plugin_state.h"
#include "plugin/score_load.h"

namespace trv {

namespace {

constexpr int32_t unknownLength = -1;

// Compiles the file into a record of its own, which the load leaves empty; -1 when it fails.
int32_t CompiledLength(const char* fileName) {
    LoadedScore score;
    uint64_t bytes = LoadScore(&score, fileName, false);
    return bytes == 0 ? unknownLength : LengthInMilliseconds(bytes);
}

} // namespace

// The title follows the platform's last separator: on Windows only the backslash (a forward
// slash or a drive colon stays part of it), elsewhere only the slash, since a backslash is an
// ordinary character of a POSIX name.
#ifdef _WIN32
constexpr char titleSeparator = '\\';
#else
constexpr char titleSeparator = '/';
#endif

// A title longer than the host's buffer is cut there, and always ends in a zero byte.
void TitleFromPath(const char* path, char* title) {
    const char* separator = std::strrchr(path, titleSeparator);
    const char* name = separator == nullptr ? path : separator + 1;
    size_t length = std::strlen(name);
    if (length > fileInfoTitleCapacity - 1) {
        length = fileInfoTitleCapacity - 1;
    }
    std::memcpy(title, name, length);
    title[length] = '\0';
}

// A null or empty name asks about the current file, which a host's playlist thread may do
// while its main thread plays: both answers come from one look under the current file's lock.
// Another file is read only when a length is asked for, and again on every such question.
void GetFileInfo(const char* fileName, char* title, int32_t* lengthMs) {
    if (fileName == nullptr || fileName[0] == '\0') {
        std::lock_guard<std::mutex> guard(playback.current.lock);
        if (lengthMs != nullptr) {
            *lengthMs = LengthInMilliseconds(playback.current.length);
        }
        if (title != nullptr) {
            TitleFromPath(playback.current.name == nullptr ? "" : playback.current.name, title);
        }
        return;
    }
    if (lengthMs != nullptr) {
        *lengthMs = CompiledLength(fileName);
    }
    if (title != nullptr) {
        TitleFromPath(fileName, title);
    }
}

} // namespace trv
