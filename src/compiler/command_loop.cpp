// The command loop: reads one symbol at a time and hands it to the handler of its statement,
// then closes the last Pattern and places the Song in the arena.
#include <cstring>

#include "compiler/durations.h"
#include "compiler/handlers.h"
#include "compiler/notes.h"
#include "compiler/statement_watch.h"

namespace trv {

namespace {

// Before a handler that reads or changes the context: it finds the context up to date, and the
// cursor follows what it did. Such a handler reads nothing past itself.
[[gnu::always_inline]] inline uint8_t Call(CompileContext* context, LoopCursor* cursor,
                                          void (*handler)(CompileContext*)) {
    StoreCursor(context, cursor);
    handler(context);
    LoadCursor(context, cursor);
    return readOn;
}

[[gnu::always_inline]] inline uint8_t SetNoteMode(CompileContext* context, LoopCursor* cursor,
                                                 uint8_t mode) {
    context->noteMode = mode;
    cursor->unread = cursor->position;
    return readOn;
}

void ReadTransposeDown(CompileContext* context) {
    ReadTranspose(context, -1);
}

void ReadTransposeUp(CompileContext* context) {
    ReadTranspose(context, 1);
}

// Runs the statement of a symbol as written. Notes, duration letters, V and M, most of the
// symbols of a score, are told apart by table and comparison rather than by the jump on the
// symbol: a jump through a table is mispredicted more often, and on some processors costs more
// even when predicted; and only the symbols that go on to it need folding. Every other
// statement has its own case; every symbol without one starts a note (or is rejected there).
// Returns the symbol read after the statement that it did not take, as written, or readOn.
// Both command loops take it and the readers of notes, durations and V into their own bodies,
// as a call per statement would slow the plain one.
[[gnu::always_inline]] inline uint8_t RunStatement(CompileContext* context, LoopCursor* cursor,
                                                  uint8_t written) {
    uint8_t degree = noteSymbols.degree[written];
    if (degree < firstNoDegree) [[likely]] {
        return ReadPlainNote(context, cursor, degree);
    }
    uint8_t symbol = FoldCase(written);
    if (degree != notDegree) {
        return ReadNote(context, cursor, symbol);
    }
    uint8_t ticks = durationLetters.ticks[written];
    if (ticks != 0) {
        return ReadDuration(context, cursor, ticks);
    }
    if (symbol == 'V') {
        return ReadVoice(context, cursor);
    }
    if (symbol == 'M') {
        return Call(context, cursor, ReadBarLine);
    }
    switch (symbol) {
    case '(': return Call(context, cursor, ReadRepeatStart);
    case ')': return Call(context, cursor, ReadRepeatEnd);
    case '/': return Call(context, cursor, ReadComment);
    case '*': return SetNoteMode(context, cursor, codePlain);
    case '@': return SetNoteMode(context, cursor, codeDownward);
    case '_': return SetNoteMode(context, cursor, codePercussion);
    case '<': return Call(context, cursor, ReadTransposeDown);
    case '>': return Call(context, cursor, ReadTransposeUp);
    case '=': return Call(context, cursor, ReadTempo);
    case 'J': return Call(context, cursor, ReadInstrumentDefinition);
    case 'K': return Call(context, cursor, ReadKeySignature);
    case 'L': return Call(context, cursor, ReadLevel);
    case 'N': return Call(context, cursor, ReadStepsPerTick);
    case 'O': return Call(context, cursor, ReadOptions);
    case 'P': return Call(context, cursor, ReadNewPattern);
    case 'R': return Call(context, cursor, ReadRepeatedPattern);
    case 'U': return Call(context, cursor, ReadDegreeShift);
    case 'Y': return Call(context, cursor, ReadInstrumentChoice);
    case 'Z': return Call(context, cursor, ReadPanMap);
    default: return ReadNote(context, cursor, symbol);
    }
}

// Notes written after the last bar line make a bar of their own, as written.
void CountLastBar(CompileContext* context) {
    for (const VoiceList& list : context->voiceLists) {
        if (HoldsNote(list)) {
            context->barCount++;
            return;
        }
    }
}

} // namespace

// A symbol that a statement read after itself and did not take is the next statement's, unless
// it is a space, which the search for the next statement passes over.
void RunCommandLoop(CompileContext* context) {
    LoopCursor cursor;
    LoadCursor(context, &cursor);
    uint8_t written = TakeRawStatementSymbol(&cursor.position, cursor.end);
    while (written != endOfText) {
        written = RunStatement(context, &cursor, written);
        if (written == readOn) {
            written = TakeRawStatementSymbol(&cursor.position, cursor.end);
        }
    }
    StoreCursor(context, &cursor);
}

// The same loop with the warnings pass around every statement; a loop of its own, so that a
// compile without it does not pay for it. The watch finds the context as the statement left
// it, ending where the statement ends, so the symbol read after it is read again.
void RunWatchedCommandLoop(CompileContext* context, StatementWatch* watch) {
    LoopCursor cursor;
    LoadCursor(context, &cursor);
    for (;;) {
        uint8_t written = TakeRawStatementSymbol(&cursor.position, cursor.end);
        context->readPosition = cursor.position;
        if (written == endOfText) {
            WatchEnd(watch, context);
            return;
        }
        uint8_t symbol = FoldCase(written);
        WatchBefore(watch, context, symbol, cursor.position - 1);
        RunStatement(context, &cursor, written);
        cursor.position = cursor.unread;
        StoreCursor(context, &cursor);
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
    CountLastBar(context);
    ClosePattern(context);
    Song* song = static_cast<Song*>(Allocate(context->arena, sizeof(Song), false));
    song->patterns = context->patterns.next;
    std::memcpy(song->instruments, context->instruments, sizeof(song->instruments));
    std::memcpy(song->startLevel, context->voiceLevel, sizeof(song->startLevel));
    song->frameCount = SongFrames(song->patterns);
    song->definedInstruments = context->definedInstruments;
    song->soundingVoices = context->soundingVoices;
    song->barCount = context->barCount;
    PlaceBarStarts(context, song);
    return song;
}

} // namespace trv
