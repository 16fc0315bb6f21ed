// The symbol reader's operations, inline because the command loop and the note path call them
// for every byte of a score. Included at the end of compiler.h, which declares them.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"

// Control bytes and bytes above 0x7F: below 0x20 when read as signed.
inline bool IsInvisible(uint8_t byte) {
    return static_cast<int8_t>(byte) < 0x20;
}

inline uint8_t NextSymbol(CompileContext* context) {
    const uint8_t* position = context->readPosition;
    const uint8_t* end = context->textEnd;
    context->unreadPosition = position;
    while (position < end && IsInvisible(*position)) {
        ++position;
    }
    if (position >= end) {
        context->readPosition = position;
        return endOfText;
    }
    uint8_t symbol = *position;
    context->readPosition = position + 1;
    // Unsigned wrap-around: one comparison finds a..z.
    if (static_cast<uint8_t>(symbol - 'a') <= 'z' - 'a') {
        return static_cast<uint8_t>(symbol - 'a' + 'A');
    }
    return symbol;
}

inline void UnreadSymbol(CompileContext* context) {
    context->readPosition = context->unreadPosition;
}

inline uint8_t ReadHexDigit(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol >= '0' && symbol <= '9') {
        return static_cast<uint8_t>(symbol - '0');
    }
    if (symbol >= 'A' && symbol <= 'F') {
        return static_cast<uint8_t>(symbol - 'A' + 10);
    }
    AbortCompile(context);
}

inline uint8_t ReadHexByte(CompileContext* context) {
    uint8_t high = ReadHexDigit(context);
    uint8_t low = ReadHexDigit(context);
    return static_cast<uint8_t>(high * 16 + low);
}

inline uint8_t ReadLetterIndex(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol < 'A' || symbol > 'P') {
        AbortCompile(context);
    }
    return static_cast<uint8_t>(symbol - 'A');
}
