// The duration letters W H Q I S T X with their triplet and dot suffixes, and the voice
// selector V.
#include "compiler/handlers.h"

namespace trv {

namespace {

constexpr int32_t longestDuration = 255;

} // namespace

// W|H|Q|I|S|T|X [:] {.} : noteLength = base, two thirds of it with :, each dot adding half
// of the previous dot's addend, starting from the plain base
void ReadDuration(CompileContext* context, uint8_t baseTicks) {
    int32_t length = baseTicks;
    uint8_t symbol = NextSymbol(context);
    if (symbol == ':') {
        length = 2 * baseTicks / 3;
        symbol = NextSymbol(context);
    }
    int32_t addend = baseTicks;
    while (symbol == '.') {
        addend >>= 1;
        length += addend;
        symbol = NextSymbol(context);
    }
    if (length > longestDuration) {
        AbortCompile(context, CompileErrorKind::durationTooLong);
    }
    UnreadSymbol(context);
    context->noteLength = static_cast<uint8_t>(length);
}

// V d : voice d receives the notes until the next V or merge
void ReadVoice(CompileContext* context) {
    context->currentVoice = ReadHexDigit(context);
}

} // namespace trv
