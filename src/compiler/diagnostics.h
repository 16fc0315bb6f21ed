// What the compiler can tell a score writer: the kind and place of the fault that ended a
// compile, warnings about constructs that compile into something other than they seem to say,
// and the messages for both in the score writer's words.
#pragma once

#include <cstdint>

namespace trv {

constexpr uint32_t noOffset = UINT32_MAX;

// One kind per rule a score or its file can break. The compile stops at the first.
enum class CompileErrorKind : uint8_t {
    none,
    // The file.
    fileCannotOpen,
    fileCannotRead,
    fileTooLarge,
    outOfMemory,
    // Arguments read by the symbol reader.
    hexDigitExpected,       // V L O < > = U Z ) J..R J..S J..T P R
    letterExpected,         // J and Y: an Instrument letter A to P
    // Notes and durations.
    durationTooLong,        // more than 255 ticks
    degreeExpected,         // after a + or - prefix
    degreeGNotAllowed,      // -G, or a plain G in mode @ or _
    symbolCannotStart,      // a statement begins with a symbol no handler takes
    // Directives.
    tempoZero,              // =00 or =01
    instrumentFormExpected, // J x not followed by R, S or T
    keyCountExpected,       // K not followed by 0 to 7
    keySignExpected,        // K n not followed by # or &
    stepsLetterExpected,    // N not followed by H, Q, I, S or T
    panPresetOutOfRange,    // Z A to Z F
    panSideFull,            // a ninth L or R after ZZ
    // Patterns.
    patternNameTaken,       // P hh with a name an earlier Pattern has
    patternNameUnknown,     // R 00, or R hh naming no earlier Pattern
    // The Song.
    noMusic,                // it compiles to no time at all
};

// Where a compile stopped. The offset is that of the first byte of the symbol the reader
// returned last, or the file's size for a fault at the end of the text.
struct CompileFault {
    CompileErrorKind kind;
    uint32_t offset;          // noOffset for a fault of the file rather than of a symbol
    uint32_t statementOffset; // first symbol of the statement that failed; noOffset if unknown
    uint32_t firstNameOffset; // patternNameTaken: the statement that gave the name first
};

// Constructs that compile, but into something else than a reader of the score would expect.
enum class CompileWarningKind : uint8_t {
    barNumberSwallows,   // M takes symbols that mean something for its bar number
    argumentRunsOn,      // a degree written straight after a complete argument (=120, V10)
    noDurationYet,       // a note or rest before any duration letter lasts 1 tick
    voiceEndsEarly,      // a voice's notes run out before its bar's end
    commentEndsEarly,    // a comment stops at a tab or a byte above 0x7F, not at the line end
    panLettersRunOn,     // ZZ takes L or R from the next line for its map
    patternNameDetached, // P, a gap and two hex digits: no name, two notes
    patternSettingLate,  // = N J..T Y after notes of its Pattern: it applies to them too
    keyInBar,            // K in a bar with notes: it takes effect at the next bar line
    notesAfterRepeat,    // notes after R are read but not played
    percussionAccidental,// an accidental on a percussion sound
    instrumentRedefined, // J..R or J..S for a letter defined before: the last holds everywhere
    repeatUnclosed,      // ( that no ) follows
    repeatNested,        // ( inside a repeat restarts it
    repeatUnopened,      // ) that closes no (
    instrumentSilent,    // a voice plays an Instrument that makes no sound
    argumentOnNextLine,  // a directive takes its argument from the next line
    percussionCarried,   // percussion mode set for one voice plays a later voice's notes
    voiceAfterBarLine,   // notes after a bar line go to voice 1, the bar before wrote another
    bytesAboveAscii,     // bytes above 0x7F in the music, which the reader skips
    repeatedDegreeTies,  // a note: the same degree again ties onto the note before
};

// Kinds that are notes rather than warnings: reported only when the sink asks for notes.
inline bool IsOptionalNote(CompileWarningKind kind) {
    return kind == CompileWarningKind::repeatedDegreeTies;
}

struct CompileWarning {
    CompileWarningKind kind;
    uint32_t offset;   // where the construct stands in the text
    int32_t values[3]; // figures the message names, by kind (voices, ticks)
};

// Receives each warning as the compile finds it.
struct WarningSink {
    void* data;
    void (*take)(void* data, const CompileWarning& warning);
    bool notes = false; // the optional notes too (IsOptionalNote)
};

// What a caller may ask of a compile besides the Song. The Song is the same either way.
struct CompileReport {
    const WarningSink* warnings; // in: nullptr, or where a warnings pass reports
    CompileFault fault;          // out: kind none when the score compiled
    char* faultText;             // in: nullptr, or where "line L, column C: message" goes
    uint32_t faultTextCapacity;  // in: bytes at faultText, the terminator included
};

// The score text as the file holds it, for placing and describing what the compile reports.
struct SourceText {
    const uint8_t* bytes;
    uint32_t size;
};

// Line and column from 1: a line ends at a line feed, and every byte is one column, as the
// reader passes over tabs, control bytes and bytes above 0x7F one at a time.
struct SourcePosition {
    uint32_t line;
    uint32_t column;
    uint32_t lineStart; // offset of the line's first byte
    uint32_t lineEnd;   // offset of its line feed (or CR LF), or the end of the text
};

// from, when given, is the position of an earlier offset of the same text: the count goes on
// from there, so that placing offsets in ascending order reads the text once.
SourcePosition LocateOffset(SourceText text, uint32_t offset,
                            const SourcePosition* from = nullptr);

// Messages are written zero-terminated into message, cut to capacity (at least 1).
void DescribeCompileFault(const CompileFault& fault, SourceText text, char* message,
                          uint32_t capacity);
void DescribeCompileWarning(const CompileWarning& warning, SourceText text, char* message,
                            uint32_t capacity);

} // namespace trv
