// Helpers of the compiler tests: in-memory texts for the reader and the command loop, and
// score files for the loader.
#include "score_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/handlers.h"
#include "platform/platform.h"
#include "plugin/score_load.h"

namespace trv {

namespace {

// The context comes first, so its address is the record's.
struct ContextRecord {
    CompileContext context;
    // Kept in the same allocation, so the pointer in the context stays valid exactly as long as
    // the context does.
    BlockArena arena;
};

} // namespace

// The context is only zero-filled here. StartText must run before symbols are read, or
// CompileInMemory for a whole compile.
ScoreState MakeScoreState() {
    ContextRecord* record = static_cast<ContextRecord*>(std::calloc(1, sizeof(ContextRecord)));
    InitArena(&record->arena);
    record->context.arena = &record->arena;
    return ScoreState{&record->context};
}

void FreeScoreState(ScoreState* score) {
    // Must come before the free, because the arena's own record lies in the memory that is freed
    // next.
    ReleaseAll(score->context->arena);
    std::free(score->context);
    score->context = nullptr;
}

namespace {

// For Q1 the block holds Q, 1, CR, LF and NUL, and textEnd points at the NUL, four bytes in. The
// arena owns the block, so earlier texts stay allocated until ReleaseAll.
void PlaceText(CompileContext* context, const std::string& text) {
    uint32_t size = static_cast<uint32_t>(text.size());
    uint8_t* block = static_cast<uint8_t*>(Allocate(context->arena, size + 4, false));
    std::memcpy(block, text.data(), size);
    block[size] = '\r';
    block[size + 1] = '\n';
    block[size + 2] = '\0';
    context->textStart = block;
    context->textEnd = block + size + 2;
}

} // namespace

void StartText(CompileContext* context, const std::string& text) {
    PlaceText(context, text);
    // Comes after PlaceText because it has to set the read position from the new textStart;
    // nothing else here does.
    InitCompileContext(context);
}

void SetScoreText(CompileContext* context, const std::string& text) {
    PlaceText(context, text);
    context->readPosition = context->textStart;
    context->unreadPosition = context->textStart;
    // Moved along with the read position, so that a repeat cannot jump back into the previous
    // text.
    context->repeatStart = context->textStart;
}

bool ReadStatements(CompileContext* context, const std::string& text) {
    try {
        StartText(context, text);
        RunCommandLoop(context);
        return true;
    } catch (const LoadError&) {
        return false;
    }
}

uint64_t CompileInMemory(CompileContext* context, const std::string& text) {
    try {
        PlaceText(context, text);
        // A Song without frames also gives 0, so callers cannot tell it from a compile error.
        return Compile(context)->frameCount * bytesPerFrame;
    } catch (const LoadError&) {
        return 0;
    }
}

uint64_t LoadScoreText(const std::string& bytes, bool buildTables, BlockArena* arenaAfter) {
    std::string path = WriteTemporaryScore(bytes);
    LoadedScore loaded;
    uint64_t length = LoadScore(&loaded, path.c_str(), buildTables);
    if (arenaAfter != nullptr) {
        *arenaAfter = loaded.arena;
    }
    // Released only after the arena has been copied out, so arenaAfter shows the state LoadScore
    // left.
    ReleaseScore(&loaded);
    std::remove(path.c_str());
    return length;
}

std::vector<uint8_t> ReadAllSymbols(const std::string& text) {
    ScoreState score = MakeScoreState();
    StartText(score.context, text);
    std::vector<uint8_t> symbols;
    for (uint8_t symbol = NextSymbol(score.context); symbol != endOfText;
         symbol = NextSymbol(score.context)) {
        symbols.push_back(symbol);
    }
    FreeScoreState(&score);
    return symbols;
}

// Copies duration and code only, leaving the attack out of comparisons.
std::vector<EventView> EventsOf(const CompileContext* context, int32_t voice) {
    std::vector<EventView> events;
    const VoiceList& list = context->voiceLists[voice];
    for (int32_t i = 0; i < list.count; ++i) {
        events.push_back({list.events[i].duration, list.events[i].code});
    }
    return events;
}

} // namespace trv
