// Helpers of the diagnostic messages: a bounded text buffer and the ways a message quotes
// the score text (the symbols as written, what was found, the symbol before a position).
#pragma once

#include <cstdint>

#include "compiler/diagnostics.h"

namespace trv {

constexpr uint8_t lineFeed = 0x0A; // ends a line; a CR before it belongs to the line end

// Always zero-terminated; what does not fit is dropped.
struct MessageBuffer {
    char* text;
    uint32_t capacity;
    uint32_t length;
};

MessageBuffer StartMessage(char* text, uint32_t capacity);
void AppendText(MessageBuffer* message, const char* text);
void AppendNumber(MessageBuffer* message, int64_t number);
void AppendHexByte(MessageBuffer* message, uint8_t value); // two upper-case digits
// "1 tick", "2 ticks"
void AppendCount(MessageBuffer* message, int64_t count, const char* noun);

// A symbol is a byte 0x20 to 0x7F; the reader passes over every other byte.
bool IsSymbolByte(uint8_t byte);
// True when the byte at offset ends its line: a line feed, or CR LF.
bool EndsLine(SourceText text, uint32_t offset);
// Upper case, as the reader folds letters.
uint8_t FoldSymbol(uint8_t byte);
// Offset of the last symbol before offset, or noOffset.
uint32_t PreviousSymbol(SourceText text, uint32_t offset);
// Offset of the first symbol at or after offset, or text.size.
uint32_t NextSymbolAt(SourceText text, uint32_t offset);

// The symbols from `from` up to `to` (exclusive) as written, between quotes, a long run
// shortened in its middle.
void AppendQuoted(MessageBuffer* message, SourceText text, uint32_t from, uint32_t to);
// What stands at offset: the quoted symbol, "the end of the score", or a byte the reader skips.
void AppendFound(MessageBuffer* message, SourceText text, uint32_t offset);
// A hint where something earlier on the offset's line explains why the line is read as music:
// a comment mark taken by a bar line's number, or a comment ended early.
void AppendLineHint(MessageBuffer* message, SourceText text, uint32_t offset);

} // namespace trv
