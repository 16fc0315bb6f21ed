// Notes and rests: the note code from mode, prefix, degree and accidentals, the voice events
// they append, and the articulation marks that split off a rest.
#include "compiler/handlers.h"

namespace trv {

namespace {

constexpr uint8_t percussionMode = 0x60;

bool IsAccidental(uint8_t symbol) {
    return symbol == '#' || symbol == '%' || symbol == '&';
}

int32_t AccidentalValue(uint8_t symbol) {
    return symbol == '#' ? 1 : symbol == '&' ? -1 : 0;
}

// Sum of the written accidentals + 2 as index.
constexpr uint8_t accidentalBits[] = {
    codeDoubleFlat, // -2
    codeFlat,       // -1
    codeNatural,    //  0
    codeSharp,      // +1
    codeDoubleSharp,// +2
};

// 0 | 1-9 | A-F | G : the degree's bits ORed onto the mode or prefix bits; any other symbol is
// the fault `missing`, and a G where it is not allowed a fault of its own
uint8_t AddDegree(CompileContext* context, uint8_t bits, uint8_t symbol,
                  CompileErrorKind missing) {
    if (symbol == '0') {
        return bits | codeDownward;
    }
    if (symbol >= '1' && symbol <= '9') {
        return static_cast<uint8_t>(bits | (symbol - '0'));
    }
    if (symbol >= 'A' && symbol <= 'F') {
        return static_cast<uint8_t>(bits | (symbol - 'A' + 10));
    }
    if (symbol == 'G' && bits == 0) {
        return bits;
    }
    AbortCompile(context, symbol == 'G' ? CompileErrorKind::degreeGNotAllowed : missing);
}

// [#|%|& [#|%|&]] : none, or one or two marks summed into *bits; returns the symbol after
// them, already read, so that the articulation needs no second look at it
uint8_t ReadAccidentals(CompileContext* context, uint8_t* bits) {
    uint8_t symbol = NextSymbol(context);
    if (!IsAccidental(symbol)) {
        *bits = 0;
        return symbol;
    }
    int32_t sum = AccidentalValue(symbol);
    symbol = NextSymbol(context);
    if (IsAccidental(symbol)) {
        sum += AccidentalValue(symbol);
        symbol = NextSymbol(context);
    }
    *bits = accidentalBits[sum + 2];
    return symbol;
}

// [" | ' | , | ;] : the mark after a note or rest, given the symbol read after it; any other
// symbol is taken back for the command loop
void ReadArticulation(CompileContext* context, uint8_t symbol) {
    switch (symbol) {
    case '"': SplitOffTicks(context, 2); return;
    case '\'': SplitOffTicks(context, 1); return;
    case ',': SplitOffFraction(context, 1); return;
    case ';': SplitOffFraction(context, 2); return;
    default: UnreadSymbol(context); return;
    }
}

// Appends the rest that a mark splits off; the room for it was kept by PushVoiceEvent.
void AppendSplitRest(CompileContext* context, uint8_t eventTicks, uint8_t restTicks) {
    VoiceList& list = context->voiceLists[context->currentVoice];
    list.events[list.count - 1].duration = eventTicks;
    VoiceEvent& rest = list.events[list.count];
    rest.duration = restTicks;
    rest.level = context->voiceLevel[context->currentVoice];
    rest.code = codeRest;
    ++list.count;
}

// Keeps at least four free entries behind the last event: one for a split-off rest, one for
// the end marker of the merge.
void PushVoiceEvent(CompileContext* context, uint8_t code) {
    VoiceList& list = context->voiceLists[context->currentVoice];
    VoiceEvent& event = list.events[list.count];
    event.duration = context->noteLength;
    event.level = context->voiceLevel[context->currentVoice];
    event.code = code;
    ++list.count;
    if (list.count >= list.capacity - 3) {
        GrowVoiceList(context, &list);
    }
}

} // namespace

// Rarely needed, so kept out of the note path.
[[gnu::noinline]] void GrowVoiceList(CompileContext* context, VoiceList* list) {
    int64_t capacity = int64_t{list->capacity} + eventCapacityGrowth;
    uint32_t bytes = ArrayBytes(capacity, sizeof(VoiceEvent));
    list->events = static_cast<VoiceEvent*>(Resize(context->arena, list->events, bytes, true));
    list->capacity = static_cast<int32_t>(capacity);
}

// $ art | [+|-] degree accidentals art : a rest or a note in the current voice; every symbol
// without a handler of its own lands here and is rejected unless it is a degree. Most symbols
// of a score pass through here, so its helpers are compiled into one body.
[[gnu::flatten]] void ReadNote(CompileContext* context, uint8_t symbol) {
    uint8_t code = codeRest;
    uint8_t next = 0;
    if (symbol == '$') {
        next = NextSymbol(context);
    } else {
        uint8_t bits = context->noteMode;
        CompileErrorKind missing = CompileErrorKind::symbolCannotStart;
        if (symbol == '-' || symbol == '+') {
            bits = symbol == '-' ? codeDownward : 0;
            missing = CompileErrorKind::degreeExpected;
            symbol = NextSymbol(context);
        }
        uint8_t accidentals = 0;
        code = AddDegree(context, bits, symbol, missing);
        next = ReadAccidentals(context, &accidentals);
        code |= accidentals;
    }
    PushVoiceEvent(context, code);
    ReadArticulation(context, next);
}

// " | ' : the last 2 or 1 ticks become a rest; in percussion mode the hit keeps only them
void SplitOffTicks(CompileContext* context, uint8_t ticks) {
    uint8_t length = context->noteLength;
    if (length <= ticks) {
        return;
    }
    uint8_t remainder = static_cast<uint8_t>(length - ticks);
    if (context->noteMode == percussionMode) {
        AppendSplitRest(context, ticks, remainder);
    } else {
        AppendSplitRest(context, remainder, ticks);
    }
}

// , | ; : the last half or quarter (rounded down) becomes a rest
void SplitOffFraction(CompileContext* context, uint8_t shift) {
    uint8_t length = context->noteLength;
    if (length < (1 << shift)) {
        return;
    }
    uint8_t rest = length >> shift;
    AppendSplitRest(context, static_cast<uint8_t>(length - rest), rest);
}

} // namespace trv
