// The duration letters W H Q I S T X with their triplet and dot suffixes, and the voice
// selector V: read in the command loop's own body, on its cursor.
#pragma once

#include <cstdint>

#include "compiler/loop_cursor.h"

namespace trv {

constexpr int32_t longestDuration = 255;

// The plain ticks of each duration letter as written, in either case, and 0 for any other
// symbol: one look tells them from the rest.
struct DurationLetters {
    uint8_t ticks[256];
};

constexpr DurationLetters MakeDurationLetters() {
    DurationLetters table{};
    const uint8_t letters[] = {'W', 'H', 'Q', 'I', 'S', 'T', 'X'}; // whole to sixty-fourth
    int32_t ticks = ticksPerWhole;
    for (uint8_t letter : letters) {
        table.ticks[letter] = static_cast<uint8_t>(ticks);
        table.ticks[letter - 'A' + 'a'] = static_cast<uint8_t>(ticks);
        ticks /= 2;
    }
    return table;
}

constexpr DurationLetters durationLetters = MakeDurationLetters();

// W|H|Q|I|S|T|X [:] {.} : noteLength = base, two thirds of it with :, each dot adding half
// of the previous dot's addend, starting from the plain base. Returns the symbol after it.
[[gnu::always_inline]] inline uint8_t ReadDuration(CompileContext* context, LoopCursor* cursor,
                                                   uint8_t baseTicks) {
    int32_t length = baseTicks;
    uint8_t symbol = TakeNextSymbol(cursor);
    if (symbol == ':') {
        length = 2 * baseTicks / 3;
        symbol = TakeNextSymbol(cursor);
    }
    int32_t addend = baseTicks;
    while (symbol == '.') {
        addend >>= 1;
        length += addend;
        symbol = TakeNextSymbol(cursor);
    }
    if (length > longestDuration) [[unlikely]] {
        AbortAt(context, cursor->position, CompileErrorKind::durationTooLong);
    }
    context->noteLength = static_cast<uint8_t>(length);
    cursor->head = EventHead(context);
    return symbol;
}

// V d : voice d receives the notes until the next V or merge
[[gnu::always_inline]] inline uint8_t ReadVoice(CompileContext* context, LoopCursor* cursor) {
    uint8_t voice = ReadHexDigit(context, cursor);
    StoreVoice(cursor);
    context->currentVoice = voice;
    LoadVoice(context, cursor);
    cursor->unread = cursor->position;
    return readOn;
}

} // namespace trv
