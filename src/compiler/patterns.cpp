// Patterns: the bar line, the P and R commands, closing the open Pattern into the Song and
// finding a closed Pattern by its id.
#include "compiler/handlers.h"
#include "compiler/length_tally.h"

#include <cstring>

namespace trv {

namespace {

constexpr uint8_t keepAccidentals = 0x02;

// True when the raw byte at readPosition belongs to a mark written against the command.
bool MarkFollows(const CompileContext* context) {
    return IsMarkByte(*context->readPosition);
}

void ResetRunningAccidentals(CompileContext* context) {
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        int8_t* memory = context->runningAccidentals[voice];
        std::memcpy(memory, context->keyAccidentals, sizeof(context->keyAccidentals));
    }
}

Pattern* AppendPattern(CompileContext* context) {
    const Pattern& open = context->openPattern;
    Pattern* pattern = static_cast<Pattern*>(Allocate(context->arena, sizeof(Pattern), true));
    pattern->next = nullptr;
    pattern->rows = open.rows;
    pattern->id = open.id;
    pattern->stepsPerTick = open.stepsPerTick;
    pattern->tempo = open.tempo;
    pattern->refId = open.refId;
    for (int32_t slot = 0; slot < slotCount; slot++) {
        pattern->decayPeriod[slot] = open.decayPeriod[slot];
    }
    const PanMap& map = context->panMaps[context->panPreset];
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        pattern->slotInstrument[map.slot[voice]] = context->voiceInstrument[voice];
    }
    context->patternTail->next = pattern;
    context->patternTail = pattern;
    return pattern;
}

// A compile for the length merges only what the length needs.
void Merge(CompileContext* context) {
    if (context->tally != nullptr) {
        MergeRowTicks(context);
    } else {
        MergeRows(context);
    }
}

// The frames of the open Pattern as it closes, as SongFrames would count them from its Rows;
// the first Pattern closed under an id is the one that R finds.
void TallyPattern(CompileContext* context, LengthTally* tally) {
    const Pattern& open = context->openPattern;
    uint64_t ticks = open.rows == context->rowBuffer ? tally->openTicks : tally->borrowedTicks;
    tally->frames += ticks * TickFrames(&open);
    if (tally->idTicks[open.id] == noTicks) {
        tally->idTicks[open.id] = ticks;
    }
    tally->openTicks = 0;
}

void OpenNextPattern(CompileContext* context) {
    context->rowCapacity = rowBufferGrowth;
    uint32_t bytes = ArrayBytes(rowBufferGrowth, sizeof(Row));
    context->rowBuffer = static_cast<Row*>(Allocate(context->arena, bytes, false));
    context->openPattern.rows = context->rowBuffer;
    context->rowCount = 0;
}

} // namespace

void StartTally(LengthTally* tally) {
    tally->frames = 0;
    tally->openTicks = 0;
    tally->borrowedTicks = 0;
    for (uint64_t& ticks : tally->idTicks) {
        ticks = noTicks;
    }
    std::memset(tally->tickMarks, 0, sizeof(tally->tickMarks));
}

// Fixes the open Pattern's Rows: its own rowBuffer trimmed to size, or the borrowed array.
void SettleRows(CompileContext* context) {
    Row* buffer = context->rowBuffer;
    if (context->openPattern.rows == buffer) {
        uint32_t bytes = ArrayBytes(context->rowCount, sizeof(Row));
        context->openPattern.rows = static_cast<Row*>(Resize(context->arena, buffer, bytes, false));
    } else {
        Release(context->arena, buffer);
    }
    context->rowBuffer = nullptr;
}

// The Rows that a compile for the length leaves unwritten follow the terminator, so its Song is
// one of empty Patterns.
void ClosePattern(CompileContext* context) {
    NoteBarEventsAtClose(context);
    Merge(context);
    LengthTally* tally = context->tally;
    context->rowBuffer[tally != nullptr ? 0 : context->rowCount].duration = 0;
    context->rowCount++;
    if (tally != nullptr) {
        TallyPattern(context, tally);
    }
    SettleRows(context);
    AppendPattern(context);
    OpenNextPattern(context);
}

Pattern* FindPattern(CompileContext* context, uint8_t id) {
    for (Pattern* pattern = context->patterns.next; pattern != nullptr; pattern = pattern->next) {
        if (pattern->id == id) {
            return pattern;
        }
    }
    return nullptr;
}

// M, then any mark up to a space or control byte: bar line.
void ReadBarLine(CompileContext* context) {
    int32_t rowsBefore = context->rowCount;
    Merge(context);
    // A repeat reads its bar lines again; the bars as written count each once.
    if (context->readPosition > context->furthestBar) {
        CloseBarLine(context, rowsBefore);
        context->barCount++;
        context->furthestBar = context->readPosition;
    }
    if ((context->options & keepAccidentals) == 0) {
        ResetRunningAccidentals(context);
    }
    context->options = static_cast<uint8_t>(context->options & ~keepAccidentals);
    while (MarkFollows(context)) {
        context->readPosition++;
    }
}

// P | P hh: closes the open Pattern; the next one takes the id hh, or 0.
void ReadNewPattern(CompileContext* context) {
    ClosePattern(context);
    context->openPattern.refId = 0;
    uint8_t id = 0;
    if (MarkFollows(context)) {
        id = ReadHexByte(context);
        if (id != 0 && FindPattern(context, id) != nullptr) {
            AbortCompile(context, CompileErrorKind::patternNameTaken);
        }
    }
    context->openPattern.id = id;
}

// R hh: closes the open Pattern; the next one plays the Rows of the Pattern with id hh.
void ReadRepeatedPattern(CompileContext* context) {
    ClosePattern(context);
    uint8_t id = ReadHexByte(context);
    context->openPattern.refId = id;
    Pattern* found = id != 0 ? FindPattern(context, id) : nullptr;
    if (found == nullptr) {
        AbortCompile(context, CompileErrorKind::patternNameUnknown);
    }
    context->openPattern.rows = found->rows;
    if (context->tally != nullptr) {
        context->tally->borrowedTicks = context->tally->idTicks[id];
    }
}

} // namespace trv
