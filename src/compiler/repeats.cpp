// The constructs that only steer the reader: the repeat ( ... )n and the comment /.
#include "compiler/handlers.h"

namespace trv {

// ( : the body that follows is replayed by the next )
void ReadRepeatStart(CompileContext* context) {
    context->repeatStart = context->readPosition;
    context->repeatCount = repeatArmed;
}

// ) d : the body since ( is read d more times; one counter, so repeats do not nest
void ReadRepeatEnd(CompileContext* context) {
    uint8_t replays = ReadHexDigit(context);
    if (context->repeatCount == repeatArmed) {
        context->repeatCount = replays;
    }
    if (context->repeatCount != 0) {
        NoteBarEventsAtReplay(context);
        --context->repeatCount;
        context->readPosition = context->repeatStart;
    }
}

// / text : ignored up to the next control byte; the prepared text ends in CR, so this stops
void ReadComment(CompileContext* context) {
    const uint8_t* position = context->readPosition;
    while (!IsInvisible(*position)) {
        ++position;
    }
    context->readPosition = position;
}

} // namespace trv
