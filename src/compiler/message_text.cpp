// The text of diagnostic messages: placing an offset in lines and columns, a bounded buffer, and
// quoting the score as written.
#include "compiler/message_text.h"

#include <cstdio>

#include "compiler/reader.h"

namespace trv {

namespace {

// It passes IsSymbolByte, so code that names or quotes a byte has to test for it separately.
constexpr uint8_t deleteByte = 0x7F; // a symbol, but one no statement takes
constexpr uint8_t carriageReturn = 0x0D;
constexpr uint8_t tab = 0x09;
constexpr uint8_t commentMark = '/';
// A shortened quote is 10 + 3 + 10 = 23 characters, so it never comes out longer than a run that
// is kept whole.
constexpr uint32_t longestQuote = 24; // symbols; a longer run keeps its two ends
constexpr uint32_t quoteEndLength = 10;

// One byte is held back for the terminator: a capacity of 8 takes 7 characters. The zero is
// rewritten after each character, so the text can be read at any moment, and a full buffer ignores
// further characters.
void AppendChar(MessageBuffer* message, char c) {
    if (message->length + 1 < message->capacity) {
        message->text[message->length++] = c;
        message->text[message->length] = '\0';
    }
}

// The quote character that the quoted text does not hold.
char QuoteFor(SourceText text, uint32_t from, uint32_t to) {
    // The whole range is searched, even the middle that a long quote leaves out.
    for (uint32_t i = from; i < to; i++) {
        if (text.bytes[i] == '\'') {
            return '"';
        }
    }
    return '\'';
}

// Bytes the reader skips are left out, so the message shows the symbols as if they stood side by
// side.
void AppendSymbols(MessageBuffer* message, SourceText text, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++) {
        if (IsSymbolByte(text.bytes[i])) {
            AppendChar(message, static_cast<char>(text.bytes[i]));
        }
    }
}

// Offset just past the first count symbols from `from`.
uint32_t PastSymbols(SourceText text, uint32_t from, uint32_t to, uint32_t count) {
    // Skipped bytes are passed without being counted, and the walk stops right after the last
    // counted symbol, or at `to` when the range holds fewer.
    uint32_t i = from;
    for (; i < to && count > 0; i++) {
        count -= IsSymbolByte(text.bytes[i]) ? 1 : 0;
    }
    return i;
}

uint32_t CountSymbols(SourceText text, uint32_t from, uint32_t to) {
    uint32_t count = 0;
    for (uint32_t i = from; i < to; i++) {
        count += IsSymbolByte(text.bytes[i]) ? 1 : 0;
    }
    return count;
}

void AppendInvisibleName(MessageBuffer* message, uint8_t byte) {
    // The longest of these names has 24 characters, so 32 bytes hold each with its terminator.
    char name[32];
    // The tab is tested first, as it would otherwise be named as a control byte. Callers pass only
    // bytes that are no symbols, so what reaches the last branch lies below 0x20.
    if (byte == tab) {
        std::snprintf(name, sizeof(name), "a tab");
    } else if (byte > deleteByte) {
        std::snprintf(name, sizeof(name), "a byte above plain ASCII");
    } else {
        std::snprintf(name, sizeof(name), "the control byte 0x%02X", byte);
    }
    AppendText(message, name);
}

// The offset may equal text.size but not exceed it, since the byte before it is read. For an
// offset on a line feed the result is the start of the line which that feed ends.
uint32_t LineStartOf(SourceText text, uint32_t offset) {
    uint32_t start = offset;
    while (start > 0 && text.bytes[start - 1] != lineFeed) {
        start--;
    }
    return start;
}

// Where the comment that starts at mark ends: its first byte outside 0x20..0x7F.
uint32_t CommentEnd(SourceText text, uint32_t mark) {
    uint32_t end = mark + 1;
    while (end < text.size && IsSymbolByte(text.bytes[end])) {
        end++;
    }
    return end;
}

// True when an M stands in the run of mark bytes before the '/' at mark: a bar line that took
// the '/' for part of its number.
bool TakenByBarLine(SourceText text, uint32_t lineStart, uint32_t mark) {
    // The walk goes backwards and stops at the line start or at the first byte that is no mark
    // byte, so an 'M' further off does not count. Folding lets a lower-case 'm' count too.
    for (uint32_t i = mark; i > lineStart && IsMarkByte(text.bytes[i - 1]); i--) {
        if (FoldSymbol(text.bytes[i - 1]) == 'M') {
            return true;
        }
    }
    return false;
}

} // namespace

SourcePosition LocateOffset(SourceText text, uint32_t offset, const SourcePosition* from) {
    uint32_t end = offset < text.size ? offset : text.size;
    SourcePosition position{1, 1, 0, 0};
    uint32_t counted = 0; // the line feeds before it are counted
    if (from != nullptr && from->lineStart + from->column - 1 <= end) {
        position = *from;
        // The offset of `from` is rebuilt from its line start and column. That byte itself is not
        // counted yet, so if it is a line feed, the loop below still counts it.
        counted = from->lineStart + from->column - 1;
    }
    uint32_t lineStart = position.lineStart;
    for (uint32_t i = counted; i < end; i++) {
        if (text.bytes[i] == lineFeed) {
            position.line++;
            position.lineStart = i + 1;
        }
    }
    // Columns count bytes from 1, including those the reader skips. In "ab\ncdef" offset 5 has
    // line start 3 and so column 3.
    position.column = offset - position.lineStart + 1;
    if (from != nullptr && position.lineStart == lineStart && counted > 0) {
        return position; // the line of from, whose end is known
    }
    uint32_t lineEnd = position.lineStart;
    while (lineEnd < text.size && text.bytes[lineEnd] != lineFeed) {
        lineEnd++;
    }
    // The length check keeps an empty first line from reading before the text. The end thus
    // excludes the CR of a CR LF pair.
    if (lineEnd > position.lineStart && text.bytes[lineEnd - 1] == carriageReturn) {
        lineEnd--;
    }
    position.lineEnd = lineEnd;
    return position;
}

// The caller keeps ownership of the storage and must give at least one byte, because the
// terminator is written at once.
MessageBuffer StartMessage(char* text, uint32_t capacity) {
    text[0] = '\0';
    return MessageBuffer{text, capacity, 0};
}

void AppendText(MessageBuffer* message, const char* text) {
    for (const char* c = text; *c != '\0'; c++) {
        AppendChar(message, *c);
    }
}

void AppendNumber(MessageBuffer* message, int64_t number) {
    // The longest 64-bit value takes 20 characters with its sign, plus the terminator.
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(number));
    AppendText(message, digits);
}

void AppendCount(MessageBuffer* message, int64_t count, const char* noun) {
    AppendNumber(message, count);
    AppendChar(message, ' ');
    AppendText(message, noun);
    // Zero takes the plural as well: "0 ticks". The noun is passed in the singular.
    if (count != 1) {
        AppendChar(message, 's');
    }
}

void AppendHexByte(MessageBuffer* message, uint8_t value) {
    char digits[4];
    std::snprintf(digits, sizeof(digits), "%02X", value);
    AppendText(message, digits);
}

bool IsSymbolByte(uint8_t byte) {
    return !IsInvisible(byte);
}

bool EndsLine(SourceText text, uint32_t offset) {
    // The offset must be below text.size; only the byte after it is checked here. A CR without a
    // line feed behind it does not end a line.
    uint8_t byte = text.bytes[offset];
    return byte == lineFeed || (byte == carriageReturn && offset + 1 < text.size &&
                                text.bytes[offset + 1] == lineFeed);
}

uint8_t FoldSymbol(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

uint32_t PreviousSymbol(SourceText text, uint32_t offset) {
    // The search starts one byte before the offset, so a symbol at the offset itself is not
    // returned.
    uint32_t i = offset < text.size ? offset : text.size;
    while (i > 0) {
        i--;
        if (IsSymbolByte(text.bytes[i])) {
            return i;
        }
    }
    return noOffset;
}

uint32_t NextSymbolAt(SourceText text, uint32_t offset) {
    uint32_t i = offset;
    while (i < text.size && !IsSymbolByte(text.bytes[i])) {
        i++;
    }
    return i;
}

void AppendQuoted(MessageBuffer* message, SourceText text, uint32_t from, uint32_t to) {
    // `to` is clamped first because `from` is then clamped against it; a range beyond the text
    // becomes empty and gives just the two quotes.
    to = to < text.size ? to : text.size;
    from = from < to ? from : to;
    char quote = QuoteFor(text, from, to);
    AppendChar(message, quote);
    if (CountSymbols(text, from, to) <= longestQuote) {
        AppendSymbols(message, text, from, to);
    } else {
        uint32_t headEnd = PastSymbols(text, from, to, quoteEndLength);
        uint32_t tailStart = to;
        // No lower bound is needed: this branch has at least 25 symbols, so ten are found before
        // `from` is reached, and at least five lie between head and tail.
        for (uint32_t kept = 0; kept < quoteEndLength; tailStart--) {
            kept += IsSymbolByte(text.bytes[tailStart - 1]) ? 1 : 0;
        }
        AppendSymbols(message, text, from, headEnd);
        AppendText(message, "...");
        AppendSymbols(message, text, tailStart, to);
    }
    AppendChar(message, quote);
}

void AppendFound(MessageBuffer* message, SourceText text, uint32_t offset) {
    // The end is tested before any byte is read, and 0x7F before the symbol test, which would
    // otherwise put an unprintable byte between quotes.
    if (offset >= text.size) {
        AppendText(message, "the end of the score");
    } else if (text.bytes[offset] == deleteByte) {
        AppendText(message, "the byte 0x7F");
    } else if (IsSymbolByte(text.bytes[offset])) {
        AppendQuoted(message, text, offset, offset + 1);
    } else {
        AppendInvisibleName(message, text.bytes[offset]);
    }
}

void AppendLineHint(MessageBuffer* message, SourceText text, uint32_t offset) {
    uint32_t end = offset < text.size ? offset : text.size;
    uint32_t lineStart = LineStartOf(text, end);
    // Marks are tried from left to right and the first that explains the reading wins, so at most
    // one hint is added.
    for (uint32_t mark = lineStart; mark < end; mark++) {
        if (text.bytes[mark] != commentMark) {
            continue;
        }
        uint32_t commentEnd = CommentEnd(text, mark);
        // The comment must have stopped before the offset, and not at a line end: with the offset
        // on the feed of a CR LF, the comment stops at the CR and gives no hint. In "C / ab\tD"
        // with the offset at D, the mark is in column 3 and the tab in column 7.
        if (commentEnd < end && !EndsLine(text, commentEnd)) {
            AppendText(message, "; the comment in column ");
            AppendNumber(message, mark - lineStart + 1);
            AppendText(message, " ends at ");
            AppendInvisibleName(message, text.bytes[commentEnd]);
            AppendText(message, " in column ");
            AppendNumber(message, commentEnd - lineStart + 1);
            AppendText(message, ", so the rest of the line is read as music");
            return;
        }
        // Reached when the comment did not end early, so the remaining explanation is an 'M'
        // directly before the mark.
        if (TakenByBarLine(text, lineStart, mark)) {
            AppendText(message, "; the '/' in column ");
            AppendNumber(message, mark - lineStart + 1);
            AppendText(message, " stands against an 'M', which takes it for part of its bar "
                                "number, so the comment after it is read as music (leave a "
                                "space after 'M', as in 'M / bar 4')");
            return;
        }
    }
}

} // namespace trv
