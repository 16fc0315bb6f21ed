// The symbol reader: one symbol at a time from the prepared score text, control bytes and
// bytes above 0x7F invisible, letters folded to upper case, and the one compile error.
#include "compiler/compiler.h"

namespace {

// Control bytes and bytes above 0x7F: below 0x20 when read as signed.
bool IsInvisible(uint8_t byte) {
    return static_cast<int8_t>(byte) < 0x20;
}

} // namespace

uint8_t NextSymbol(CompileContext* context) {
    context->unreadPosition = context->readPosition;
    const uint8_t* position = context->readPosition;
    while (position < context->textEnd && IsInvisible(*position)) {
        ++position;
    }
    if (position >= context->textEnd) {
        context->readPosition = position;
        return endOfText;
    }
    uint8_t symbol = *position;
    context->readPosition = position + 1;
    if (symbol >= 'a' && symbol <= 'z') {
        return static_cast<uint8_t>(symbol - 'a' + 'A');
    }
    return symbol;
}

void UnreadSymbol(CompileContext* context) {
    context->readPosition = context->unreadPosition;
}

uint8_t ReadHexDigit(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol >= '0' && symbol <= '9') {
        return static_cast<uint8_t>(symbol - '0');
    }
    if (symbol >= 'A' && symbol <= 'F') {
        return static_cast<uint8_t>(symbol - 'A' + 10);
    }
    AbortCompile(context);
}

uint8_t ReadHexByte(CompileContext* context) {
    uint8_t high = ReadHexDigit(context);
    uint8_t low = ReadHexDigit(context);
    return static_cast<uint8_t>(high * 16 + low);
}

uint8_t ReadLetterIndex(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol < 'A' || symbol > 'P') {
        AbortCompile(context);
    }
    return static_cast<uint8_t>(symbol - 'A');
}

void AbortCompile(CompileContext*) {
    throw CompileError{};
}
