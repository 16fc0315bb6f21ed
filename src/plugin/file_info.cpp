// File information for the host: a file's title from its path and its length in milliseconds
// from a compile without synthesis tables.
#include <cstring>

#include "compiler/compiler.h"
#include "plugin/playback.h"

constexpr uint64_t bytesPerFrame = 4;
constexpr uint64_t framesPerTenMs = 441;
constexpr int32_t unknownLength = -1;

// Split as floor(f / 441) x 10 + floor((f mod 441) x 10 / 441) so that no product can overflow.
int32_t LengthInMilliseconds(uint64_t bytes) {
    uint64_t frames = bytes / bytesPerFrame;
    uint64_t ms = frames / framesPerTenMs * 10 + frames % framesPerTenMs * 10 / framesPerTenMs;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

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

// Compiles the file into a record of its own, which the load leaves empty; -1 when it fails.
static int32_t CompiledLength(const char* fileName) {
    PlayState* state = static_cast<PlayState*>(AllocateHeapBlock(sizeof(PlayState), false));
    if (state == nullptr) {
        return unknownLength;
    }
    uint64_t bytes = LoadScore(state, fileName, false);
    FreeHeapBlock(state);
    return bytes == 0 ? unknownLength : LengthInMilliseconds(bytes);
}

// A null or empty name asks about the current file. The file is read only when a length is
// asked for, and again on every such question.
void GetFileInfo(const char* fileName, char* title, int32_t* lengthMs) {
    if (fileName == nullptr || fileName[0] == '\0') {
        if (lengthMs != nullptr) {
            *lengthMs = GetLength();
        }
        if (title != nullptr) {
            TitleFromPath(playback.currentFile == nullptr ? "" : playback.currentFile, title);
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
