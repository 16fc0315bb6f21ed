// The score loader: reads a file into one arena block, prepares the text so that every scan
// ends inside it, compiles it, and builds the synthesis tables when asked.
#include <cstdint>

#include "compiler/compiler.h"
#include "platform/platform.h"
#include "synth/synth.h"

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
// the read fails. A heap failure throws CompileError with the file still open, so the caller
// closes it.
bool ReadScoreText(CompileContext* context, PlatformFile* file) {
    uint64_t size = 0;
    if (!GetFileSize(file, &size) || size > largestFile) {
        return false;
    }
    context->fileSize = static_cast<int32_t>(size);
    uint32_t blockSize = static_cast<uint32_t>(size) + textSlack;
    context->textStart = static_cast<uint8_t*>(Allocate(&context->arena, blockSize, false));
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
    } catch (const CompileError&) {
        loaded = false;
    }
    CloseReadFile(file);
    return loaded;
}

uint64_t CompileText(CompileContext* context) {
    try {
        return Compile(context);
    } catch (const CompileError&) {
        return 0;
    }
}

// The text is needed only while compiling; no position into it survives.
void ReleaseText(CompileContext* context) {
    Release(&context->arena, context->textStart);
    context->textStart = nullptr;
    context->textEnd = nullptr;
    context->readPosition = nullptr;
    context->unreadPosition = nullptr;
    context->repeatStart = nullptr;
}

bool BuildTables(PlayState* state) {
    try {
        BuildSynthTables(state);
        return true;
    } catch (const CompileError&) {
        return false;
    }
}

} // namespace

uint64_t LoadScore(PlayState* state, const char* fileName, bool buildTables) {
    CompileContext* context = &state->compile;
    InitArena(&context->arena);
    context->textStart = nullptr;
    PlatformFile* file = OpenFileForReading(fileName);
    if (file == nullptr) {
        return 0;
    }
    if (!LoadText(context, file)) {
        ReleaseAll(&context->arena);
        return 0;
    }
    uint64_t length = CompileText(context);
    if (length == 0) {
        ReleaseAll(&context->arena);
        return 0;
    }
    ReleaseText(context);
    if (!buildTables) {
        ReleaseAll(&context->arena);
        return length;
    }
    if (!BuildTables(state)) {
        ReleaseAll(&context->arena);
        return 0;
    }
    return length;
}
