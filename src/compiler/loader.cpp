// The score loader: reads a file into one arena block, prepares the text so that every scan
// ends inside it, and compiles it into a Song.
#include <cstdint>

#include "compiler/handlers.h"
#include "platform/platform.h"

namespace trv {

namespace {

constexpr uint32_t textSlack = 4; // CR LF NUL and one spare byte
constexpr uint64_t largestFile = INT32_MAX - textSlack;

// Drops trailing control bytes and bytes above 0x7F, then appends CR LF NUL.
void PrepareText(CompileContext* context, uint32_t bytesRead) {
    uint8_t* end = context->textStart + bytesRead;
    while (end > context->textStart && IsInvisible(end[-1])) {
        --end;
    }
    end[0] = '\r';
    end[1] = '\n';
    end[2] = '\0';
    context->textEnd = end + 2;
}

// Reads the whole file into a new text block; false when its size is unknown, too large or
// the read fails. A heap failure throws LoadError with the file still open, so the caller
// closes it.
bool ReadScoreText(CompileContext* context, PlatformFile* file) {
    uint64_t size = 0;
    if (!GetFileSize(file, &size) || size > largestFile) {
        return false;
    }
    uint32_t blockSize = static_cast<uint32_t>(size) + textSlack;
    context->textStart = static_cast<uint8_t*>(Allocate(context->arena, blockSize, false));
    int64_t bytesRead = ReadFileBytes(file, context->textStart, static_cast<uint32_t>(size));
    if (bytesRead < 0) {
        return false;
    }
    PrepareText(context, static_cast<uint32_t>(bytesRead));
    return true;
}

bool LoadText(CompileContext* context, PlatformFile* file) {
    bool loaded = false;
    try {
        loaded = ReadScoreText(context, file);
    } catch (const LoadError&) {
        loaded = false;
    }
    CloseReadFile(file);
    return loaded;
}

const Song* CompileText(CompileContext* context) {
    try {
        return Compile(context);
    } catch (const LoadError&) {
        return nullptr;
    }
}

} // namespace

// The working record lives only while compiling; the text block is released as soon as the
// Song stands, since no position into it survives.
const Song* CompileScore(BlockArena* arena, const char* fileName) {
    PlatformFile* file = OpenFileForReading(fileName);
    if (file == nullptr) {
        return nullptr;
    }
    return CompileOpenedScore(arena, file);
}

const Song* CompileOpenedScore(BlockArena* arena, PlatformFile* file) {
    CompileContext context;
    context.arena = arena;
    context.textStart = nullptr;
    if (!LoadText(&context, file)) {
        ReleaseAll(arena);
        return nullptr;
    }
    const Song* song = CompileText(&context);
    if (song == nullptr) {
        ReleaseAll(arena);
        return nullptr;
    }
    Release(arena, context.textStart);
    return song;
}

} // namespace trv
