// The symbol reader, inline because the command loop and the note path call it for every byte
// of a score: control bytes and bytes above 0x7F are invisible, letters fold to upper case.
#pragma once

#include <cstdint>

#include "compiler/compile_context.h"

namespace trv {

constexpr uint8_t endOfText = 255;

// The funnel of every fault in a score: throws LoadError.
[[noreturn]] void AbortCompile(CompileContext* context, CompileErrorKind kind);
// The same for a reader that keeps its position to itself: the fault stands at the symbol
// before position, as it would at the one before readPosition.
[[noreturn]] void AbortAt(CompileContext* context, const uint8_t* position,
                          CompileErrorKind kind);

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

// Lower-case letters as upper case; every other symbol as it is.
inline uint8_t FoldCase(uint8_t symbol) {
    // Unsigned wrap-around: one comparison finds a..z.
    if (static_cast<uint8_t>(symbol - 'a') <= 'z' - 'a') {
        return static_cast<uint8_t>(symbol - 'a' + 'A');
    }
    return symbol;
}

// The symbol at or after *position as written, with *position moved past it; endOfText, with
// *position at end, when only invisible bytes remain. The byte at end is invisible (the NUL of
// the prepared text), so the end needs looking for only at an invisible byte.
[[gnu::always_inline]] inline uint8_t TakeRawSymbol(const uint8_t** position,
                                                    const uint8_t* end) {
    const uint8_t* at = *position;
    while (IsInvisible(*at)) [[unlikely]] {
        if (at >= end) {
            *position = at;
            return endOfText;
        }
        ++at;
    }
    *position = at + 1;
    return *at;
}

[[gnu::always_inline]] inline uint8_t TakeSymbol(const uint8_t** position, const uint8_t* end) {
    return FoldCase(TakeRawSymbol(position, end));
}

// The same for the first symbol of a statement: a space between statements does nothing, so
// it is passed over with the invisible bytes (a statement symbol is never a space). A space is
// the one byte above the invisible ones that is at most 0x20 when read as signed.
[[gnu::always_inline]] inline uint8_t TakeRawStatementSymbol(const uint8_t** position,
                                                             const uint8_t* end) {
    const uint8_t* at = *position;
    while (static_cast<int8_t>(*at) <= ' ') {
        if (at >= end) [[unlikely]] {
            *position = at;
            return endOfText;
        }
        ++at;
    }
    *position = at + 1;
    return *at;
}

// The next symbol, or endOfText.
inline uint8_t NextSymbol(CompileContext* context) {
    context->unreadPosition = context->readPosition;
    return TakeSymbol(&context->readPosition, context->textEnd);
}

// One level of take-back.
inline void UnreadSymbol(CompileContext* context) {
    context->readPosition = context->unreadPosition;
}

constexpr uint8_t notHexDigit = 255;

// 0..15 for a folded hex digit, notHexDigit for any other symbol.
inline uint8_t HexValue(uint8_t symbol) {
    if (static_cast<uint8_t>(symbol - '0') <= 9) {
        return static_cast<uint8_t>(symbol - '0');
    }
    if (static_cast<uint8_t>(symbol - 'A') <= 'F' - 'A') {
        return static_cast<uint8_t>(symbol - 'A' + 10);
    }
    return notHexDigit;
}

// 0..15.
inline uint8_t ReadHexDigit(CompileContext* context) {
    uint8_t value = HexValue(NextSymbol(context));
    if (value == notHexDigit) {
        AbortCompile(context, CompileErrorKind::hexDigitExpected);
    }
    return value;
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
