// The command loop: reads one symbol at a time and hands it to the handler of its statement,
// then closes the last Pattern and places the Song in the arena.
#include <cstring>

#include "compiler/handlers.h"
#include "compiler/statement_watch.h"

namespace trv {

namespace {

constexpr uint8_t modePlain = 0x00;
constexpr uint8_t modeDownward = 0x80;
constexpr uint8_t modePercussion = 0x60;

// One jump on the symbol: statements and duration letters have their own cases, every other
// symbol starts a note (or is rejected there). Both command loops take it and the symbol reader
// into their own bodies, as a call per statement would slow the plain one.
[[gnu::always_inline]] inline void RunStatement(CompileContext* context, uint8_t symbol) {
    switch (symbol) {
    case '(': ReadRepeatStart(context); return;
    case ')': ReadRepeatEnd(context); return;
    case '/': ReadComment(context); return;
    case '*': context->noteMode = modePlain; return;
    case '@': context->noteMode = modeDownward; return;
    case '_': context->noteMode = modePercussion; return;
    case 'V': ReadVoice(context); return;
    case '<': ReadTranspose(context, -1); return;
    case '>': ReadTranspose(context, 1); return;
    case '=': ReadTempo(context); return;
    case 'J': ReadInstrumentDefinition(context); return;
    case 'K': ReadKeySignature(context); return;
    case 'L': ReadLevel(context); return;
    case 'M': ReadBarLine(context); return;
    case 'N': ReadStepsPerTick(context); return;
    case 'O': ReadOptions(context); return;
    case 'P': ReadNewPattern(context); return;
    case 'R': ReadRepeatedPattern(context); return;
    case 'U': ReadDegreeShift(context); return;
    case 'Y': ReadInstrumentChoice(context); return;
    case 'Z': ReadPanMap(context); return;
    case 'W': ReadDuration(context, ticksPerWhole); return;
    case 'H': ReadDuration(context, ticksPerWhole / 2); return;
    case 'Q': ReadDuration(context, ticksPerWhole / 4); return;
    case 'I': ReadDuration(context, ticksPerWhole / 8); return;
    case 'S': ReadDuration(context, ticksPerWhole / 16); return;
    case 'T': ReadDuration(context, ticksPerWhole / 32); return;
    case 'X': ReadDuration(context, ticksPerWhole / 64); return;
    default: ReadNote(context, symbol); return;
    }
}

// A space between statements does nothing, so the loop passes over it with the invisible
// bytes instead of dispatching it: a statement symbol is never a space.
[[gnu::always_inline]] inline uint8_t NextStatementSymbol(CompileContext* context) {
    const uint8_t* position = context->readPosition;
    while (position < context->textEnd && (*position == ' ' || IsInvisible(*position))) {
        ++position;
    }
    context->readPosition = position;
    return NextSymbol(context);
}

} // namespace

void RunCommandLoop(CompileContext* context) {
    for (;;) {
        uint8_t symbol = NextStatementSymbol(context);
        if (symbol == endOfText) {
            return;
        }
        RunStatement(context, symbol);
    }
}

// The same loop with the warnings pass around every statement; a loop of its own, so that a
// compile without it does not pay for it.
void RunWatchedCommandLoop(CompileContext* context, StatementWatch* watch) {
    for (;;) {
        uint8_t symbol = NextStatementSymbol(context);
        if (symbol == endOfText) {
            WatchEnd(watch, context);
            return;
        }
        WatchBefore(watch, context, symbol, context->readPosition - 1);
        RunStatement(context, symbol);
        WatchAfter(watch, context, symbol);
    }
}

// The slots start at the levels the voices of the same numbers were left at.
const Song* Compile(CompileContext* context) {
    InitCompileContext(context);
    if (context->watch == nullptr) {
        RunCommandLoop(context);
    } else {
        RunWatchedCommandLoop(context, context->watch);
    }
    ClosePattern(context);
    Song* song = static_cast<Song*>(Allocate(context->arena, sizeof(Song), false));
    song->patterns = context->patterns.next;
    std::memcpy(song->instruments, context->instruments, sizeof(song->instruments));
    std::memcpy(song->startLevel, context->voiceLevel, sizeof(song->startLevel));
    song->frameCount = SongFrames(song->patterns);
    song->definedInstruments = context->definedInstruments;
    song->barCount = context->barCount;
    return song;
}

} // namespace trv
