// The score loader: reads a file into one arena block, prepares the text so that every scan
// ends inside it, and compiles it into a Song.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compiler/handlers.h"
#include "compiler/length_tally.h"
#include "compiler/statement_watch.h"
#include "platform/platform.h"

namespace trv {

namespace {

constexpr uint32_t textSlack = 4; // CR LF NUL and one spare byte
constexpr uint64_t largestFile = INT32_MAX - textSlack;
// The first piece of a file that reports no size; each further one doubles the room.
constexpr uint64_t unsizedFirstBytes = 1 << 16;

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

// A new text block for size bytes and the slack after them; the fault when the size is too
// large. A heap failure throws LoadError.
CompileErrorKind AllocateText(CompileContext* context, uint64_t size) {
    if (size > largestFile) {
        return CompileErrorKind::fileTooLarge;
    }
    uint32_t blockSize = static_cast<uint32_t>(size) + textSlack;
    context->textStart = static_cast<uint8_t*>(Allocate(context->arena, blockSize, false));
    return CompileErrorKind::none;
}

// A file that reports no size may still hold text (those of /proc do): it is read to its end
// into a block that doubles while the text fills it.
CompileErrorKind ReadUnsizedText(CompileContext* context, PlatformFile* file) {
    uint64_t room = unsizedFirstBytes;
    uint64_t done = 0;
    context->textStart = static_cast<uint8_t*>(
        Allocate(context->arena, static_cast<uint32_t>(room) + textSlack, false));
    for (;;) {
        int64_t got = ReadFileBytes(file, context->textStart + done,
                                    static_cast<uint32_t>(room - done));
        if (got < 0) {
            return CompileErrorKind::fileCannotRead;
        }
        done += static_cast<uint64_t>(got);
        if (done < room) {
            break;
        }
        if (room == largestFile) {
            return CompileErrorKind::fileTooLarge;
        }
        room = room * 2 < largestFile ? room * 2 : largestFile;
        context->textStart = static_cast<uint8_t*>(Resize(
            context->arena, context->textStart, static_cast<uint32_t>(room) + textSlack, false));
    }
    context->textSize = static_cast<uint32_t>(done);
    PrepareText(context, static_cast<uint32_t>(done));
    return CompileErrorKind::none;
}

// Reads the whole file into a new text block; the fault when its size is unknown, too large or
// the read fails. A heap failure throws LoadError with the file still open, so the caller
// closes it.
CompileErrorKind ReadScoreText(CompileContext* context, PlatformFile* file) {
    uint64_t size = 0;
    if (!GetFileSize(file, &size)) {
        return CompileErrorKind::fileCannotRead;
    }
    if (size == 0) {
        return ReadUnsizedText(context, file);
    }
    if (CompileErrorKind fault = AllocateText(context, size); fault != CompileErrorKind::none) {
        return fault;
    }
    int64_t bytesRead = ReadFileBytes(file, context->textStart, static_cast<uint32_t>(size));
    if (bytesRead < 0) {
        return CompileErrorKind::fileCannotRead;
    }
    context->textSize = static_cast<uint32_t>(bytesRead);
    PrepareText(context, static_cast<uint32_t>(bytesRead));
    return CompileErrorKind::none;
}

CompileErrorKind LoadText(CompileContext* context, PlatformFile* file) {
    CompileErrorKind fault = CompileErrorKind::outOfMemory;
    try {
        fault = ReadScoreText(context, file);
    } catch (const LoadError&) {
        fault = CompileErrorKind::outOfMemory;
    }
    CloseReadFile(file);
    return fault;
}

CompileErrorKind CopyText(CompileContext* context, const void* bytes, size_t size) {
    try {
        if (CompileErrorKind fault = AllocateText(context, size); fault != CompileErrorKind::none) {
            return fault;
        }
    } catch (const LoadError&) {
        return CompileErrorKind::outOfMemory;
    }
    if (size > 0) {
        std::memcpy(context->textStart, bytes, size);
    }
    context->textSize = static_cast<uint32_t>(size);
    PrepareText(context, static_cast<uint32_t>(size));
    return CompileErrorKind::none;
}

// A LoadError that AbortCompile did not raise comes from the arena: the heap ran out.
const Song* CompileText(CompileContext* context) {
    try {
        return Compile(context);
    } catch (const LoadError&) {
        if (context->fault.kind == CompileErrorKind::none) {
            context->fault.kind = CompileErrorKind::outOfMemory;
        }
        return nullptr;
    }
}

// The fault placed and described while the text it points into still stands.
void DescribeFaultInText(CompileReport* report, const CompileContext* context) {
    SourceText text{context->textStart, context->textSize};
    char* message = report->faultText;
    uint32_t capacity = report->faultTextCapacity;
    if (report->fault.offset != noOffset) {
        SourcePosition position = LocateOffset(text, report->fault.offset);
        int32_t placed = std::snprintf(message, capacity, "line %u, column %u: ",
                                       static_cast<unsigned>(position.line),
                                       static_cast<unsigned>(position.column));
        uint32_t used = placed < 0 ? 0 : static_cast<uint32_t>(placed);
        used = used < capacity ? used : capacity - 1;
        message += used;
        capacity -= used;
    }
    DescribeCompileFault(report->fault, text, message, capacity);
}

// The report of a compile that got as far as the text.
void FillReport(CompileReport* report, const CompileContext* context, const Song* song) {
    report->fault = context->fault;
    if (song != nullptr && song->frameCount == 0) {
        report->fault.kind = CompileErrorKind::noMusic;
    }
    if (context->watch != nullptr && song == nullptr) {
        CompleteFault(context->watch, &report->fault, context->textStart);
    }
    if (song == nullptr && report->faultText != nullptr && report->faultTextCapacity > 0) {
        DescribeFaultInText(report, context);
    }
}

void ReportFileFault(CompileReport* report, CompileErrorKind kind) {
    if (report != nullptr) {
        report->fault = CompileFault{kind, noOffset, noOffset, noOffset};
    }
}

void StartContext(CompileContext* context, BlockArena* arena) {
    context->arena = arena;
    context->textStart = nullptr;
    context->fault = CompileFault{CompileErrorKind::none, noOffset, noOffset, noOffset};
    context->watch = nullptr;
    context->tally = nullptr;
}

// Compiles the text that context holds, loaded with the fault given.
const Song* CompileLoadedText(CompileContext* context, CompileErrorKind loaded,
                              CompileReport* report) {
    BlockArena* arena = context->arena;
    if (loaded != CompileErrorKind::none) {
        ReleaseAll(arena);
        ReportFileFault(report, loaded);
        return nullptr;
    }
    StatementWatch watch;
    if (report != nullptr && report->warnings != nullptr) {
        StartWatch(&watch, report->warnings, context->textStart, context->textSize);
        context->watch = &watch;
    }
    const Song* song = CompileText(context);
    if (report != nullptr) {
        FillReport(report, context, song);
    }
    context->watch = nullptr;
    if (song == nullptr) {
        ReleaseAll(arena);
        return nullptr;
    }
    Release(arena, context->textStart);
    return song;
}

} // namespace

// The working record lives only while compiling; the text block is released as soon as the
// Song stands, since no position into it survives. Without a report, or without warnings
// asked for, the compile runs as it always does.
const Song* CompileScore(BlockArena* arena, const char* fileName, CompileReport* report) {
    PlatformFile* file = OpenFileForReading(fileName);
    if (file == nullptr) {
        ReportFileFault(report, CompileErrorKind::fileCannotOpen);
        return nullptr;
    }
    return CompileOpenedScore(arena, file, report);
}

const Song* CompileOpenedScore(BlockArena* arena, PlatformFile* file, CompileReport* report) {
    CompileContext context;
    StartContext(&context, arena);
    return CompileLoadedText(&context, LoadText(&context, file), report);
}

const Song* CompileScoreText(BlockArena* arena, const void* bytes, size_t size,
                             CompileReport* report) {
    CompileContext context;
    StartContext(&context, arena);
    return CompileLoadedText(&context, CopyText(&context, bytes, size), report);
}

// The same blocks as CompileOpenedScore in the same order, so the same heap or block size ends
// both; only the Rows' contents are left out.
bool MeasureOpenedScore(BlockArena* arena, PlatformFile* file, uint64_t* frames) {
    CompileContext context;
    StartContext(&context, arena);
    CompileErrorKind loaded = LoadText(&context, file);
    if (loaded != CompileErrorKind::none) {
        ReleaseAll(arena);
        return false;
    }
    LengthTally tally;
    StartTally(&tally);
    context.tally = &tally;
    const Song* song = CompileText(&context);
    ReleaseAll(arena);
    *frames = tally.frames;
    return song != nullptr;
}

} // namespace trv
