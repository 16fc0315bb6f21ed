// The symbol reader, inline because the command loop and the note path call it for every byte
// of a score: control bytes and bytes above 0x7F are invisible, letters fold to upper case.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"

namespace trv {

constexpr uint8_t endOfText = 255;

// The funnel of every fault in a score: throws LoadError.
[[noreturn]] void AbortCompile(CompileContext* context, CompileErrorKind kind);

// Control bytes and bytes above 0x7F: below 0x20 when read as signed.
inline bool IsInvisible(uint8_t byte) {
    return static_cast<int8_t>(byte) < 0x20;
}

constexpr uint8_t firstMarkByte = 0x21;
constexpr uint8_t lastMarkByte = 0x7F;

// A byte of a mark written against M or P, which they read raw: a symbol other than a space.
inline bool IsMarkByte(uint8_t byte) {
    return byte >= firstMarkByte && byte <= lastMarkByte;
}

// The next symbol, or endOfText.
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

// One level of take-back.
inline void UnreadSymbol(CompileContext* context) {
    context->readPosition = context->unreadPosition;
}

// 0..15.
inline uint8_t ReadHexDigit(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol >= '0' && symbol <= '9') {
        return static_cast<uint8_t>(symbol - '0');
    }
    if (symbol >= 'A' && symbol <= 'F') {
        return static_cast<uint8_t>(symbol - 'A' + 10);
    }
    AbortCompile(context, CompileErrorKind::hexDigitExpected);
}

// Two hex digits, high first.
inline uint8_t ReadHexByte(CompileContext* context) {
    uint8_t high = ReadHexDigit(context);
    uint8_t low = ReadHexDigit(context);
    return static_cast<uint8_t>(high * 16 + low);
}

// A..P as 0..15.
inline uint8_t ReadLetterIndex(CompileContext* context) {
    uint8_t symbol = NextSymbol(context);
    if (symbol < 'A' || symbol > 'P') {
        AbortCompile(context, CompileErrorKind::letterExpected);
    }
    return static_cast<uint8_t>(symbol - 'A');
}

} // namespace trv
