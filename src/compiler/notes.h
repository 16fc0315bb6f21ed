// Notes and rests: the note code from mode, prefix, degree and accidentals, the voice events
// they append, and the articulation marks that split off a rest. Most symbols of a score are
// read here, so the command loop takes all of it into its own body, on its cursor.
#pragma once

#include <cstdint>

#include "compiler/loop_cursor.h"

namespace trv {

constexpr uint8_t firstNoDegree = 0xFD; // the entries from here on are no degree bits:
constexpr uint8_t noteStart = 0xFD;     // $ + -, which start a rest or a note all the same
constexpr uint8_t degreeG = 0xFE;       // G: degree 0, where no mode or prefix bit stands
constexpr uint8_t notDegree = 0xFF;     // any other symbol

// What a symbol read after a degree or $ does to the note.
constexpr uint8_t endsNote = 0;      // nothing: the note ends before it
constexpr uint8_t isAccidental = 1;  // # % &
constexpr uint8_t isArticulation = 2; // " ' , ;

// What the note readers look up by symbol as written, so that telling one kind of symbol from
// the others takes one comparison: the bits a degree adds to the mode or prefix bits (0 the
// downward bit, 1 to 9 and A to F the degree itself), and what a symbol after a note does to it.
struct NoteSymbols {
    uint8_t degree[256];
    uint8_t follower[256];
};

constexpr NoteSymbols MakeNoteSymbols() {
    NoteSymbols table{};
    for (int32_t symbol = 0; symbol < 256; ++symbol) {
        table.degree[symbol] = notDegree;
        table.follower[symbol] = endsNote;
    }
    table.degree[uint8_t{'0'}] = codeDownward;
    for (int32_t digit = 1; digit <= 9; ++digit) {
        table.degree['0' + digit] = static_cast<uint8_t>(digit);
    }
    for (int32_t letter = 0; letter < 6; ++letter) {
        table.degree['A' + letter] = static_cast<uint8_t>(10 + letter);
        table.degree['a' + letter] = static_cast<uint8_t>(10 + letter);
    }
    table.degree[uint8_t{'G'}] = degreeG;
    table.degree[uint8_t{'g'}] = degreeG;
    const uint8_t starts[] = {'$', '+', '-'};
    for (uint8_t symbol : starts) {
        table.degree[symbol] = noteStart;
    }
    const uint8_t accidentals[] = {'#', '%', '&'};
    for (uint8_t symbol : accidentals) {
        table.follower[symbol] = isAccidental;
    }
    const uint8_t articulations[] = {'"', '\'', ',', ';'};
    for (uint8_t symbol : articulations) {
        table.follower[symbol] = isArticulation;
    }
    return table;
}

constexpr NoteSymbols noteSymbols = MakeNoteSymbols();

// Sum of the written accidentals + 2 as index.
constexpr uint8_t accidentalBits[] = {
    codeDoubleFlat, // -2
    codeFlat,       // -1
    codeNatural,    //  0
    codeSharp,      // +1
    codeDoubleSharp,// +2
};

inline int32_t AccidentalValue(uint8_t symbol) {
    return symbol == '#' ? 1 : symbol == '&' ? -1 : 0;
}

// #|%|& [#|%|&] : one or two marks, the first already read, summed into *code; returns the
// symbol after them, already read, so that the articulation needs no second look at it
[[gnu::always_inline]] inline uint8_t ReadAccidentals(LoopCursor* cursor, uint8_t symbol,
                                                      uint8_t* code) {
    int32_t sum = AccidentalValue(symbol);
    symbol = TakeNextSymbol(cursor);
    if (noteSymbols.follower[symbol] == isAccidental) {
        sum += AccidentalValue(symbol);
        symbol = TakeNextSymbol(cursor);
    }
    *code = static_cast<uint8_t>(*code | accidentalBits[sum + 2]);
    return symbol;
}

// Appends the rest that a mark splits off; the room for it was kept by AppendEvent.
[[gnu::always_inline]] inline void AppendSplitRest(CompileContext* context, LoopCursor* cursor,
                                                   uint8_t eventTicks, uint8_t restTicks) {
    VoiceEvent* rest = cursor->write;
    rest[-1].duration = eventTicks;
    rest->duration = restTicks;
    rest->level = context->voiceLevel[context->currentVoice];
    rest->code = codeRest;
    cursor->write = rest + 1;
}

// " | ' : the last 2 or 1 ticks become a rest; in percussion mode the hit keeps only them
[[gnu::always_inline]] inline void SplitOffTicks(CompileContext* context, LoopCursor* cursor,
                                                 uint8_t ticks) {
    uint8_t length = context->noteLength;
    if (length <= ticks) {
        return;
    }
    uint8_t remainder = static_cast<uint8_t>(length - ticks);
    if (context->noteMode == codePercussion) {
        AppendSplitRest(context, cursor, ticks, remainder);
    } else {
        AppendSplitRest(context, cursor, remainder, ticks);
    }
}

// , | ; : the last half or quarter (rounded down) becomes a rest
[[gnu::always_inline]] inline void SplitOffFraction(CompileContext* context, LoopCursor* cursor,
                                                    uint8_t shift) {
    uint8_t length = context->noteLength;
    if (length < (1 << shift)) {
        return;
    }
    uint8_t rest = static_cast<uint8_t>(length >> shift);
    AppendSplitRest(context, cursor, static_cast<uint8_t>(length - rest), rest);
}

// [" | ' | , | ;] : the mark after a note or rest, given the symbol read after it
[[gnu::always_inline]] inline void ReadArticulation(CompileContext* context, LoopCursor* cursor,
                                                    uint8_t symbol) {
    switch (symbol) {
    case '"': SplitOffTicks(context, cursor, 2); return;
    case '\'': SplitOffTicks(context, cursor, 1); return;
    case ',': SplitOffFraction(context, cursor, 1); return;
    default: SplitOffFraction(context, cursor, 2); return; // ;
    }
}

// What follows the degree of a note (with its accidentals) or the $ of a rest: the event,
// then the articulation. Returns the symbol read after the statement that it does not take,
// or readOn.
[[gnu::always_inline]] inline uint8_t EndNote(CompileContext* context, LoopCursor* cursor,
                                              uint8_t code, bool takesAccidentals) {
    uint8_t next = TakeNextSymbol(cursor);
    uint8_t follower = noteSymbols.follower[next];
    // Most notes end without a mark: one comparison lets them by.
    if (follower == endsNote) [[likely]] {
        AppendEvent(context, cursor, code);
        return next;
    }
    if (takesAccidentals && follower == isAccidental) {
        next = ReadAccidentals(cursor, next, &code);
        follower = noteSymbols.follower[next];
    }
    AppendEvent(context, cursor, code);
    if (follower != isArticulation) {
        return next;
    }
    ReadArticulation(context, cursor, next);
    cursor->unread = cursor->position;
    return readOn;
}

// degree accidentals art : a note in the current voice, its degree read and found valid
[[gnu::always_inline]] inline uint8_t ReadPlainNote(CompileContext* context, LoopCursor* cursor,
                                                    uint8_t degree) {
    return EndNote(context, cursor, static_cast<uint8_t>(context->noteMode | degree), true);
}

// $ art | [+|-] degree accidentals art : a rest or a note in the current voice, for every
// symbol without a handler of its own that is not a valid degree (ReadPlainNote takes those):
// it is rejected unless it is a rest, a prefix or a G that the mode allows. A symbol whose
// degree entry is notDegree fails here, so it needs no look of its own.
[[gnu::always_inline]] inline uint8_t ReadNote(CompileContext* context, LoopCursor* cursor,
                                               uint8_t symbol) {
    if (symbol == '$') {
        return EndNote(context, cursor, codeRest, false);
    }
    uint8_t bits = context->noteMode;
    CompileErrorKind missing = CompileErrorKind::symbolCannotStart;
    if (symbol == '-' || symbol == '+') {
        bits = symbol == '-' ? codeDownward : 0;
        missing = CompileErrorKind::degreeExpected;
        symbol = TakeSymbol(cursor);
    }
    uint8_t degree = noteSymbols.degree[symbol];
    if (degree < firstNoDegree) {
        return EndNote(context, cursor, static_cast<uint8_t>(bits | degree), true);
    }
    if (degree == degreeG && bits == 0) {
        return EndNote(context, cursor, 0, true);
    }
    AbortAt(context, cursor->position,
            degree == degreeG ? CompileErrorKind::degreeGNotAllowed : missing);
}

} // namespace trv
