// The LoopCursor: what the command loop keeps in registers instead of the context while it
// reads the statements of its own body (notes, rests, durations, V), and the voice events
// they append through it. Anything else reads the context, so the loop stores the cursor there
// before it calls any other handler, and loads it again afterwards.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/handlers.h"

namespace trv {

// A push that leaves fewer than four free entries grows the list: one for a split-off rest,
// one for the end marker of the merge.
constexpr int32_t eventGrowthMargin = 3;

// What a statement returns when it has read nothing after itself: a space, which the search
// for the next statement passes over anyway.
constexpr uint8_t readOn = ' ';

// The context's readPosition and the current voice's count stand behind the cursor until
// StoreCursor; the rest of the context stays up to date.
struct LoopCursor {
    const uint8_t* position; // where the next symbol is read
    const uint8_t* unread;   // where the statement just read ends: before the symbol after it
    const uint8_t* end;      // textEnd
    VoiceList* list;         // the current voice's list
    VoiceEvent* write;       // list->events + list->count
    VoiceEvent* growAt;      // once write reaches it, the list grows
    uint32_t head;           // the duration and level bytes of the next event, as stored
};

static_assert(std::endian::native == std::endian::little,
              "an event is stored as one little-endian word");

// The first two bytes of an event: noteLength and the current voice's level.
[[gnu::always_inline]] inline uint32_t EventHead(const CompileContext* context) {
    uint32_t level = context->voiceLevel[context->currentVoice];
    return uint32_t{context->noteLength} | level << 8;
}

[[gnu::always_inline]] inline void LoadVoice(CompileContext* context, LoopCursor* cursor) {
    VoiceList* list = &context->voiceLists[context->currentVoice];
    cursor->list = list;
    cursor->write = list->events + list->count;
    cursor->growAt = list->events + (list->capacity - eventGrowthMargin);
    cursor->head = EventHead(context);
}

[[gnu::always_inline]] inline void StoreVoice(LoopCursor* cursor) {
    cursor->list->count = static_cast<int32_t>(cursor->write - cursor->list->events);
}

[[gnu::always_inline]] inline void LoadCursor(CompileContext* context, LoopCursor* cursor) {
    cursor->position = context->readPosition;
    cursor->unread = context->readPosition;
    cursor->end = context->textEnd;
    LoadVoice(context, cursor);
}

[[gnu::always_inline]] inline void StoreCursor(CompileContext* context, LoopCursor* cursor) {
    context->readPosition = cursor->position;
    StoreVoice(cursor);
}

[[gnu::always_inline]] inline uint8_t TakeSymbol(LoopCursor* cursor) {
    return TakeSymbol(&cursor->position, cursor->end);
}

// The symbol after a statement's own, as written, which the statement reads to see whether it
// goes on: cursor->unread keeps where the statement ends, should it not.
[[gnu::always_inline]] inline uint8_t TakeNextSymbol(LoopCursor* cursor) {
    cursor->unread = cursor->position;
    return TakeRawSymbol(&cursor->position, cursor->end);
}

// 0..15.
[[gnu::always_inline]] inline uint8_t ReadHexDigit(CompileContext* context, LoopCursor* cursor) {
    uint8_t value = HexValue(TakeSymbol(cursor));
    if (value == notHexDigit) [[unlikely]] {
        AbortAt(context, cursor->position, CompileErrorKind::hexDigitExpected);
    }
    return value;
}

// One note or rest of the current voice, at the length and the voice's level in force. The
// word's fourth byte lands in the free entry after it, which the list always has.
[[gnu::always_inline]] inline void AppendEvent(CompileContext* context, LoopCursor* cursor,
                                               uint8_t code) {
    uint32_t word = cursor->head | uint32_t{code} << 16;
    std::memcpy(cursor->write, &word, sizeof(word));
    cursor->write += 1;
    if (cursor->write >= cursor->growAt) [[unlikely]] {
        StoreVoice(cursor);
        GrowVoiceList(context, cursor->list);
        LoadVoice(context, cursor);
    }
}

} // namespace trv
