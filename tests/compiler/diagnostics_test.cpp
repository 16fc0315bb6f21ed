// What a compile tells a score writer: the kind and place of the fault that ends it, its
// message, and the warnings of the watched compile, which never change the Song.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/failing_scores.h"
#include "common/temporary_scores.h"
#include "common/test_heap.h"
#include "compiler/compiler.h"

using namespace trv;

namespace {

// Both message helpers pass this as the size of their stack buffer, so the two have to change
// together with it.
constexpr uint32_t messageCapacity = 512;

// Everything a test looks at after a compile, held by value: the Song itself lives in an arena
// that is released before the Outcome is returned, so only a copy of its bytes can be compared
// later.
struct Outcome {
    CompileFault fault;
    std::vector<CompileWarning> warnings;
    std::string song; // the Song's bytes, empty when it does not compile
};

// The callback of the WarningSink. data is the sink's first field, which CompileFile sets to the
// address of outcome.warnings, so the cast must name that same vector type. Warnings are kept in
// the order they are reported.
void TakeWarning(void* data, const CompileWarning& warning) {
    static_cast<std::vector<CompileWarning>*>(data)->push_back(warning);
}

// Every field of every Pattern and Row of the Song, its Instruments, start levels and counts.
std::string SongBytes(const Song* song) {
    std::string bytes;
    // Appends raw memory, so two Songs compare equal only when each copied byte agrees, padding
    // included.
    auto append = [&bytes](const void* data, size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    };
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        // Copies from id to the end of the Pattern and leaves out whatever is declared before id.
        // Two compiles of one text put their blocks at different addresses, so a pointer declared
        // after id would make equal Songs differ.
        append(&pattern->id, sizeof(Pattern) - offsetof(Pattern, id));
        const Row* row = pattern->rows;
        for (; row->duration != 0; row++) {
            append(row, sizeof(Row));
        }
        // One byte of the ending Row goes in as a divider, so that Rows moved from one Pattern to
        // the next do not give the same bytes. The rest of that Row is not read.
        append(row, 1);
    }
    // sizeof takes in all the elements only while these members are arrays inside Song; turned
    // into pointers, they would add an address instead.
    append(song->instruments, sizeof(song->instruments));
    append(song->startLevel, sizeof(song->startLevel));
    append(&song->frameCount, sizeof(song->frameCount));
    append(&song->definedInstruments, sizeof(song->definedInstruments));
    append(&song->soundingVoices, sizeof(song->soundingVoices));
    append(&song->barCount, sizeof(song->barCount));
    return bytes;
}

// Runs one compile with its own arena and gathers fault, warnings and Song bytes. With watched
// false the report carries no sink, so warnings stays empty and notes has no effect. The tests
// call it both ways on one path to show that watching changes neither the fault nor the Song.
Outcome CompileFile(const std::string& path, bool watched, bool notes = false) {
    Outcome outcome{};
    // The sink points into outcome, which therefore has to exist before the compile and stay in
    // place until it ends.
    WarningSink sink{&outcome.warnings, TakeWarning, notes};
    CompileReport report{watched ? &sink : nullptr, {}, nullptr, 0};
    BlockArena arena;
    InitArena(&arena);
    const Song* song = CompileScore(&arena, path.c_str(), &report);
    // A null Song leaves the string empty, which the tests read as "did not compile". A Song
    // without music is not null and still gives bytes, such as those of its counts.
    if (song != nullptr) {
        outcome.song = SongBytes(song);
    }
    // Has to follow SongBytes, which reads the Song where the arena holds it. The fault can be
    // taken afterwards because it sits in the report on the stack.
    ReleaseAll(&arena);
    outcome.fault = report.fault;
    return outcome;
}

// Each call writes the text to a temporary file first, so these scores pass through the same file
// reading as the ones compiled by path.
Outcome CompileText(const std::string& text, bool watched, bool notes = false) {
    return CompileFile(WriteTemporaryScore(text), watched, notes);
}

// Only a view: the bytes still belong to text, which must outlive the SourceText. The size is
// passed along, so NUL bytes inside a score count as part of it.
SourceText TextOf(const std::string& text) {
    return SourceText{reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<uint32_t>(text.size())};
}

// text has to be the score that was compiled, because the fault holds an offset into it and the
// message quotes symbols from there. Faults without an offset can be described with an empty text.
std::string FaultMessage(const CompileFault& fault, const std::string& text) {
    char message[messageCapacity];
    DescribeCompileFault(fault, TextOf(text), message, messageCapacity);
    return message;
}

// As for faults, the warning's offset only makes sense against the text it was reported for.
std::string WarningMessage(const CompileWarning& warning, const std::string& text) {
    char message[messageCapacity];
    DescribeCompileWarning(warning, TextOf(text), message, messageCapacity);
    return message;
}

// Looks for each fragment on its own: their order is not checked, upper and lower case differ, and
// an empty list checks nothing. All the fragments are tried, so one run shows each one that is
// missing.
void ExpectWords(const std::string& message, const std::vector<std::string>& words,
                 const char* name) {
    for (const std::string& word : words) {
        EXPECT_NE(message.find(word), std::string::npos)
            << name << ": '" << word << "' missing from: " << message;
    }
}

// GoogleTest allows only letters, digits and underscores in a parameter's test name, and no two
// names alike in one suite. "a space after V" becomes a_space_after_V; names that differ only in
// punctuation would collide, so new cases need words that tell them apart.
std::string CaseName(const char* text) {
    std::string name;
    for (const char* c = text; *c != '\0'; c++) {
        // isalnum is undefined for negative values other than EOF, and a plain char above 0x7F can
        // be negative, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

struct ErrorCase {
    const char* name;
    // A std::string and not a plain literal pointer, so that a score can hold NUL bytes: that case
    // gives its length of 8, since construction from the literal alone would stop at the first
    // NUL.
    std::string score;
    CompileErrorKind kind;
    uint32_t line;
    // Counted from 1, and in bytes: a tab takes one column and an accented letter of two bytes
    // takes two. In "Q \xC3\xA9V x" the V is therefore column 5 and the space after it column 6.
    uint32_t column;
    std::vector<std::string> words; // in the message of the watched compile
};

using Kind = CompileErrorKind;

// The position is often one symbol past the cause, because the reader has to look ahead. "W." is
// 192 + 96 = 288 ticks, too long for 255, and the fault stands on the space in column 3. In "ZZ"
// with nine Ls, columns 3 to 10 fill the eight slots and column 11 holds the ninth. A space is a
// symbol to the reader but a tab is skipped: "V x" fails at the space, while "V", tab, "x" fails
// at the x.
const ErrorCase errorCases[] = {
    // Each kind of fault, at the symbol the reader returned last.
    {"a space after V", "Q1 V x", Kind::hexDigitExpected, 1, 5,
     {"expected a hex digit", "after 'V'", "found ' '", "without a space"}},
    {"one of two tempo digits", "=8 Q1", Kind::hexDigitExpected, 1, 3,
     {"after '=8'", "two hex digits"}},
    {"five of nine harmonic digits", "JAS00000 Q1", Kind::hexDigitExpected, 1, 9,
     {"after 'JAS00000'", "nine hex digits", "this one has 5"}},
    {"a P with one digit of a name", "Q1 P1 2", Kind::hexDigitExpected, 1, 6,
     {"after 'P1'", "'P01'"}},
    {"a repeat count missing", "Q1 (2 )", Kind::hexDigitExpected, 1, 8,
     {"after ')'", "the end of the score", "extra passes"}},
    {"no Instrument letter", "Q1 Y1", Kind::letterExpected, 1, 5,
     {"Instrument letter A to P", "after 'Y'", "found '1'"}},
    {"a dotted whole note", "W. 1", Kind::durationTooLong, 1, 3, {"'W.'", "288 ticks", "255"}},
    {"a triplet whole note with two dots", "W:.. 1", Kind::durationTooLong, 1, 5,
     {"'W:..'", "272 ticks"}},
    {"a prefix without a degree", "Q +x", Kind::degreeExpected, 1, 4,
     {"'+' must be followed by a degree", "found 'x'"}},
    {"G counted downward", "Q -G", Kind::degreeGNotAllowed, 1, 4, {"'-G' does not exist"}},
    {"a plain G in mode @", "@ Q G", Kind::degreeGNotAllowed, 1, 5, {"plain 'G'", "'+G'"}},
    {"an accidental after a space", "Q 1 #", Kind::symbolCannotStart, 1, 5,
     {"'#' cannot start a statement", "accidental follows its degree"}},
    {"a third accidental", "Q 1###", Kind::symbolCannotStart, 1, 6, {"'#' cannot start"}},
    {"a mark after a duration", "S\"", Kind::symbolCannotStart, 1, 2,
     {"'\"' cannot start", "articulation mark"}},
    {"a colon after a dot", "Q.: 1", Kind::symbolCannotStart, 1, 3,
     {"':' cannot start", "'Q:.'"}},
    {"a symbol of no meaning", "Q1 !", Kind::symbolCannotStart, 1, 4,
     {"'!' cannot start", "means nothing"}},
    {"the byte 0x7F", "Q1 \x7F", Kind::symbolCannotStart, 1, 4, {"the byte 0x7F"}},
    {"tempo 01", "=01 Q1", Kind::tempoZero, 1, 3, {"'=01' gives tempo 0", "02 to FF"}},
    {"J with a fourth form", "JAX1", Kind::instrumentFormExpected, 1, 3,
     {"'S' (harmonic), 'R' (noise) or 'T' (decay)", "after 'JA'", "found 'X'"}},
    {"eight sharps", "K8#", Kind::keyCountExpected, 1, 2, {"0 to 7", "found '8'"}},
    {"a flat written b", "K3b", Kind::keySignExpected, 1, 3,
     {"'#' (sharps) or '&' (flats)", "after 'K3'", "a flat is written '&'"}},
    {"steps per tick X", "NX1", Kind::stepsLetterExpected, 1, 2,
     {"H, Q, I, S or T", "found 'X'"}},
    {"pan map A", "ZA1", Kind::panPresetOutOfRange, 1, 2, {"'ZA' is not a pan map", "Z0 to Z9"}},
    {"a ninth L", "ZZLLLLLLLLL1", Kind::panSideFull, 1, 11, {"a ninth 'L'", "eight slots"}},
    {"a ninth R", "ZZRRRRRRRRR1", Kind::panSideFull, 1, 11, {"a ninth 'R'"}},
    {"a name given twice", "P01 Q1 M P01 Q2", Kind::patternNameTaken, 1, 12,
     {"Pattern 01 is defined twice", "first defined on line 1"}},
    {"a named P inside a repeat", "(P01 Q1 M )1", Kind::patternNameTaken, 1, 4,
     {"Pattern 01 is defined twice", "inside a repeat", "'R01'"}},
    {"R of a name not given", "Q1 R05", Kind::patternNameUnknown, 1, 6,
     {"no Pattern before this 'R' is named 05", "defined earlier"}},
    {"R of a name given only later", "Q1 R02 P02 Q1", Kind::patternNameUnknown, 1, 6,
     {"named 02"}},
    {"R00", "Q1 R00", Kind::patternNameUnknown, 1, 6, {"'R00' names no Pattern"}},
    // Where the position stands.
    {"the end of the file", "Q 1 V", Kind::hexDigitExpected, 1, 6, {"found the end of the score"}},
    {"the end of a file ending in CR LF", "Q 1 V\r\n", Kind::hexDigitExpected, 2, 1,
     {"the end of the score"}},
    {"the end of a file ending in a tab and a high byte", "Q 1 V\t\xFF", Kind::hexDigitExpected,
     1, 8, {"the end of the score"}},
    {"after CR LF lines", "Q 1\r\nQ 2\r\n V x", Kind::hexDigitExpected, 3, 3, {"after 'V'"}},
    {"after tabs between a directive and its argument", "Q\t1\tV\tx", Kind::hexDigitExpected, 1,
     7, {"after 'V'", "found 'x'"}},
    {"after NUL bytes", std::string("Q 1\0\0V x", 8), Kind::hexDigitExpected, 1, 7,
     {"after 'V'"}},
    {"after bytes above 0x7F", "/ caf\xC3\xA9\r\nQ \xC3\xA9V x", Kind::hexDigitExpected, 2, 6,
     {"after 'V'"}},
    {"inside a repeat, on its first pass", "(Q 1 V)1", Kind::hexDigitExpected, 1, 7,
     {"after 'V'", "found ')'"}},
    {"a statement right after a note", "Q1V x", Kind::hexDigitExpected, 1, 4,
     {"after 'V'", "found ' '"}},
    {"a statement right after a duration", "Q.V\tx", Kind::hexDigitExpected, 1, 5,
     {"after 'V'", "found 'x'"}},
    {"a statement right after accidentals and a mark", "S1#&'V x", Kind::hexDigitExpected, 1, 7,
     {"after 'V'"}},
    {"a symbol right after a rest", "Q$!", Kind::symbolCannotStart, 1, 3, {"'!' cannot start"}},
    {"lower-case statements", "q1 v2 @ g", Kind::degreeGNotAllowed, 1, 9, {}},
    // The hints about the line.
    {"a comment written against M", "Q 1 M/ bar 4", Kind::hexDigitExpected, 1, 11,
     {"after 'r'", "the '/' in column 6 stands against an 'M'", "'M / bar 4'"}},
    {"a comment that ends at a byte above 0x7F", "/ caf\xC3\xA9 au lait", Kind::hexDigitExpected,
     1, 11, {"after 'u'", "the comment in column 1 ends at a byte above plain ASCII in column 6"}},
    {"a comment that ends at a tab", "/ one\ttwo", Kind::hexDigitExpected, 1, 10,
     {"after 'o'", "ends at a tab in column 6"}},
    // The hints about the statement's letter.
    {"words without a comment mark", "this is my tune\nQ 1", Kind::hexDigitExpected, 1, 14,
     {"after 'u', found 'n'", "'u' is read as the directive 'U' (a degree shift)",
      "words meant as a comment need a '/' before them"}},
    {"a word whose directive finds a space", "Q 1 hey you", Kind::letterExpected, 1, 8,
     {"'y' is read as the directive 'Y' (an Instrument choice)", "'/'"}},
    {"a word whose P finds no name", "Q 1 play it", Kind::hexDigitExpected, 1, 6,
     {"'p' is read as the directive 'P' (a new Pattern)"}},
    {"the letter O for the degree 0", "Q O 2 4 2 M", Kind::hexDigitExpected, 1, 4,
     {"after 'O', found ' '", "the letter 'O' is the options directive",
      "the degree zero is the digit '0'"}},
    {"a lower-case o for the degree 0", "q o 2 M", Kind::hexDigitExpected, 1, 4,
     {"the letter 'o' is the options directive"}},
};

// Value-parameterized, so each score of the table runs and is reported as a test of its own.
class ErrorTest : public testing::TestWithParam<ErrorCase> {};

// Compiles one file plain and watched. The position is checked on the plain fault and carries over
// to the watched one through the equal offsets; the wording is checked on the watched fault only,
// since the plain compile knows less to quote.
TEST_P(ErrorTest, KindPositionAndMessage) {
    const ErrorCase& c = GetParam();
    std::string path = WriteTemporaryScore(c.score);
    Outcome plain = CompileFile(path, false);
    Outcome watched = CompileFile(path, true);
    EXPECT_EQ(plain.fault.kind, c.kind);
    // A score that ends in one of these faults must hand back no Song at all, not the part
    // compiled before the fault.
    EXPECT_TRUE(plain.song.empty());
    EXPECT_EQ(watched.fault.kind, plain.fault.kind) << "the warnings pass stops where it stops";
    EXPECT_EQ(watched.fault.offset, plain.fault.offset);
    SourcePosition position = LocateOffset(TextOf(c.score), plain.fault.offset);
    EXPECT_EQ(position.line, c.line);
    EXPECT_EQ(position.column, c.column);
    ExpectWords(FaultMessage(watched.fault, c.score), c.words, c.name);
}

// The table's elements become the parameters, and the name function makes a failing case show up
// by its words and not by its index.
INSTANTIATE_TEST_SUITE_P(Faults, ErrorTest, testing::ValuesIn(errorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                             return CaseName(info.param.name);
                         });

// One score that compiles and holds exactly one trap. line and column give the place of the
// warning, counted as in ErrorCase.
struct WarningCase {
    const char* name;
    std::string score;
    CompileWarningKind kind;
    uint32_t line;
    uint32_t column;
    std::vector<std::string> words;
};

using Warning = CompileWarningKind;

// A new score must avoid the other traps, as a second warning fails its test. In "Q V10" the
// warning is at column 5, on the 0 that turns into a note. Where voice 3 plays H and Q, 96 + 48 =
// 144 ticks, against four quarters, 192, the last 48 are missing and the warning is at the bar
// line in column 25. The literal with \xFF is split in two because a hex escape takes in each hex
// digit that follows, so the 3 would join it.
const WarningCase warningCases[] = {
    {"a transposition written against M", "Q1 M>2 4 M", Warning::barNumberSwallows, 1, 5,
     {"'M' takes '>2'", "bar number 'M>2'", "leave a space"}},
    {"a voice written against a bar number", "Q 1 M1V0 2 M", Warning::barNumberSwallows, 1, 7,
     {"'M' takes 'V0'", "'M1V0'"}},
    {"a comment written against M", "Q 1 M/ 2", Warning::barNumberSwallows, 1, 6,
     {"the '/' written against it", "'M / bar 4'"}},
    {"a decimal tempo", "Q =120 1", Warning::argumentRunsOn, 1, 6,
     {"'=120' is read as '=12' followed by the note '0'", "two hex digits", "in hex"}},
    {"a decimal voice", "Q V10", Warning::argumentRunsOn, 1, 5,
     {"'V10' is read as 'V1' followed by the note '0'", "'V' takes one hex digit"}},
    {"a decay with two digits", "Q JAT12", Warning::argumentRunsOn, 1, 7,
     {"'JAT' takes one hex digit"}},
    {"a repeat count with two digits", "Q (1 )12", Warning::argumentRunsOn, 1, 8,
     {"')12' is read as ')1'"}},
    {"a Pattern name with three digits", "Q1 M P012 M", Warning::argumentRunsOn, 1, 9,
     {"'P012' is read as 'P01'", "two hex digits"}},
    {"notes before any duration", "1 2 Q 3", Warning::noDurationYet, 1, 1,
     {"this note lasts 1 tick"}},
    {"a rest before any duration", "$ Q 3", Warning::noDurationYet, 1, 1, {"this rest"}},
    {"a voice shorter than its bar", "V0 Q 1 2 3 4 V3 H 1 Q 2 M", Warning::voiceEndsEarly, 1,
     25, {"voice 3 lasts 144 ticks", "which lasts 192", "its last 48"}},
    {"a voice shorter than the last bar, at the end", "V0 Q 1 2 V3 Q 1",
     Warning::voiceEndsEarly, 1, 16, {"voice 3 lasts 48 ticks", "which lasts 96"}},
    {"a comment that ends at a tab", "Q 1 / note\t2", Warning::commentEndsEarly, 1, 11,
     {"the comment ends at a tab"}},
    {"a comment that ends at a byte above 0x7F", "Q 1 / caf\xC3\xA9 2",
     Warning::commentEndsEarly, 1, 10, {"a byte above plain ASCII"}},
    {"a pan map letter on the next line", "Q ZZRL\r\nL8 1", Warning::panLettersRunOn, 2, 1,
     {"'ZZ' takes this 'L'", "end them with a space"}},
    {"a Pattern name after a space", "Q 1 P 01 M", Warning::patternNameDetached, 1, 7,
     {"'01' are two notes", "'P01'"}},
    {"a tempo after notes of its Pattern", "Q 1 2 M =A0 3 M", Warning::patternSettingLate, 1,
     9, {"'=A0' sets the tempo for the whole Pattern", "start a new Pattern"}},
    {"steps per tick after notes", "Q 1 M NI 2", Warning::patternSettingLate, 1, 7,
     {"'NI' sets the steps per tick"}},
    {"a decay after notes", "Q 1 M JAT3 2", Warning::patternSettingLate, 1, 7,
     {"'JAT3' sets the decay"}},
    {"an Instrument after the voice's notes", "V0 Q 1 V3 Q 2 M V3 YB Q 3 M",
     Warning::patternSettingLate, 1, 20, {"'YB' sets the Instrument of its voice"}},
    {"a key in the middle of a bar", "Q 1 K1# 3 M", Warning::keyInBar, 1, 5,
     {"'K1#' takes effect at the next bar line"}},
    {"notes after R", "P01 Q 1 M R01 2 M", Warning::notesAfterRepeat, 1, 15,
     {"notes after 'R01' are read but not played"}},
    {"a natural on a percussion sound", "_ Q 1% M", Warning::percussionAccidental, 1, 6,
     {"turns the hit into a rest"}},
    {"a sharp on a percussion sound", "_ Q 1# M", Warning::percussionAccidental, 1, 6,
     {"changes nothing"}},
    {"an open bracket without its close", "Q ( 1 2", Warning::repeatUnclosed, 1, 3, {"no ')' follows"}},
    {"an open bracket inside a repeat", "Q (1 (2 )1", Warning::repeatNested, 1, 6,
     {"repeats do not nest"}},
    {"a close bracket without its open", "Q 1 )1 2", Warning::repeatUnopened, 1, 5, {"closes no '('"}},
    {"an Instrument defined twice", "JFS10000000F YF Q 1 M P JFS01000000F 2",
     Warning::instrumentRedefined, 1, 25, {"Instrument F is defined again"}},
    {"an Instrument never given a sound", "V0 YG Q 0 2 4 2 M", Warning::instrumentSilent, 1, 9,
     {"voice 0 plays Instrument G, which makes no sound", "'JGS'", "'Y'"}},
    {"an Instrument defined with volume 0", "JDS100000000 Q 1 M", Warning::instrumentSilent, 1,
     16, {"voice 1 plays Instrument D", "its definition makes silent"}},
    {"an Instrument made silent by a later definition", "V3 Q 1 M JDR000000000 V3 2 M",
     Warning::instrumentSilent, 1, 6, {"voice 3 plays Instrument D"}},
    {"a silent Instrument chosen in a later Pattern", "V2 Q 1 M P V2 YH Q 2 M",
     Warning::instrumentSilent, 1, 20, {"voice 2 plays Instrument H"}},
    {"steps per tick from the next line", "Q 0 2 4 2 N\nQ 0 M", Warning::argumentOnNextLine, 2,
     1, {"'N' on line 1 takes 'Q' from this line", "it reads 'NQ'"}},
    {"a voice digit from the next line", "Q 1 V\r\n3 2 M", Warning::argumentOnNextLine, 2, 1,
     {"'V' on line 1 takes '3'"}},
    {"a tempo's second digit from the next line", "=A\n0 Q 1", Warning::argumentOnNextLine, 2,
     1, {"'=' on line 1 takes '0'", "'=A0'"}},
    {"a repeat count from the next line", "Q (1 )\n1 2", Warning::argumentOnNextLine, 2, 1,
     {"')' on line 1 takes '1'"}},
    {"percussion mode left for a melodic voice", "_ V6 Q 1, 1, 1, 1, V3 Q 0 2 4 2 M",
     Warning::percussionCarried, 1, 25,
     {"voice 3 plays this in percussion mode", "'_' on line 1 for voice 6", "'*'"}},
    {"percussion mode left for a voice that played a melody before",
     "JHR0001B400F V3 YH Q 0 2 4 2 M _ V6 Q 1, 1, V3 Q 0 2 M", Warning::percussionCarried, 1, 50,
     {"voice 3 plays this in percussion mode"}},
    {"a bar that leaves its voice for voice 1", "V0 Q 0 2 4 2 M Q 4 5 6 7 M",
     Warning::voiceAfterBarLine, 1, 18,
     {"this goes to voice 1", "the bar before wrote voice 0", "'V0'"}},
    {"a Pattern that leaves its voice for voice 1", "V3 Q 0 2 M P Q 4 5 M",
     Warning::voiceAfterBarLine, 1, 16, {"voice 1", "wrote voice 3", "'V3'"}},
    {"a typed sharp sign", "Q 4\xE2\x99\xAF 2 M", Warning::bytesAboveAscii, 1, 4,
     {"skips this sharp sign", "'#' straight after its degree"}},
    {"a typed flat sign", "Q 4\xE2\x99\xAD 2 M", Warning::bytesAboveAscii, 1, 4, {"'&'"}},
    {"an accented letter in the music", "Q 1 \xC3\xA9 2 M", Warning::bytesAboveAscii, 1, 5,
     {"these 2 bytes above plain ASCII (0xC3 0xA9)", "plain ASCII"}},
    {"a byte above 0x7F inside a statement", "Q V\xFF" "3 1 M", Warning::bytesAboveAscii, 1,
     4, {"this byte above plain ASCII (0xFF)"}},
    {"bytes above 0x7F at the end of a line", "Q 1 M \xC3\xA9\r\n2 M",
     Warning::bytesAboveAscii, 1, 7, {"0xC3 0xA9"}},
};

class WarningTest : public testing::TestWithParam<WarningCase> {};

// The counterpart of the error test: the same file compiled plain and watched, but here the
// compile must succeed both for the warning to matter and for the two Songs to be compared.
TEST_P(WarningTest, OneWarningWhereTheTrapStands) {
    const WarningCase& c = GetParam();
    std::string path = WriteTemporaryScore(c.score);
    Outcome plain = CompileFile(path, false);
    Outcome watched = CompileFile(path, true);
    ASSERT_EQ(watched.fault.kind, Kind::none);
    // An assertion and not an expectation, because the next line reads element 0, which an empty
    // vector does not have.
    ASSERT_EQ(watched.warnings.size(), 1u);
    const CompileWarning& warning = watched.warnings[0];
    EXPECT_EQ(warning.kind, c.kind);
    SourcePosition position = LocateOffset(TextOf(c.score), warning.offset);
    EXPECT_EQ(position.line, c.line);
    EXPECT_EQ(position.column, c.column);
    ExpectWords(WarningMessage(warning, c.score), c.words, c.name);
    // The bytes cover Patterns, Rows, Instruments and counts, so the warnings pass cannot leave a
    // trace in the Song unnoticed.
    EXPECT_EQ(watched.song, plain.song) << "a warning never changes the Song";
}

INSTANTIATE_TEST_SUITE_P(Traps, WarningTest, testing::ValuesIn(warningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                             return CaseName(info.param.name);
                         });

// The same constructs written as the guide says: no warning.
TEST(Traps, WrittenAsTheGuideSaysTheyDoNotWarn) {
    // Each score sits close to a trap of the table above: "V1 0" with a space is a voice and a
    // note, while "V10" warns. When a warning is added or widened, these show whether it also
    // catches correct writing.
    const char* scores[] = {
        "Q 1 M12a 2 M3 3 M| 4 M",    // bar numbers, with a letter, and a drawn bar line
        "Q 1 / note\t\r\nQ 4",      // a tab at the end of a comment's line
        "K1# M Q 3 M",               // a key before its bar line
        "Q 1 M P =A0 YB JAT3 Q 3 M", // Pattern settings before the Pattern's notes
        "Q 1 M =C0 2 M",             // a tempo that changes nothing
        "P01 Q 1 M R01 =B0",         // settings after R, for the repeated bars
        "V0 Q 1 V3 Q 2 M",           // voices of equal length
        "Q ( 1 2 M )1",              // a repeat
        "_ Q +1# -2& M",             // accidentals on notes counted in percussion mode
        "Q ZZRL 1",                  // a pan map ended by a space
        "JFS10000000F YF Q1",        // one definition
        "Q V1 0 P01 =12 0 L1 2",     // arguments followed by a space
        "JGSF0000000F V0 YG Q 1 M",  // an Instrument given a sound
        "V3\nQ 1 V3 L8\r\n2 M",      // arguments on the directive's line
        "_ V6 Q 1, 1, V7 _ Q 2, 2, M", // _ written for each drum voice
        "JHR0001B400F V6 YH V7 YH _ V6 Q 1, 1, V7 Q 2, 2, M * V0 Q 1 2 M", // a noise drum
        "_ V6 Q 1, 1, * V3 Q 0 2 M",  // * before the melody
        "Q 0 2 V3 Q 4 5 M Q 1 2 V3 Q 1 2 M", // each bar writes voice 1 first
        "V0 Q 0 2 M V0 Q 4 5 M",     // each bar names its voice
        "Q 0 2 V3 Q 4 5 M V3 H 0 M Q 1 2 V3 Q 1 2 M", // voice 1 written without V on purpose
        "/ caf\xC3\xA9\r\nQ 1",        // a byte above 0x7F that ends a comment at its line end
        "\xEF\xBB\xBFQ 1 M",           // the byte order mark an editor writes first
        "Q 4 4 4 4 M",               // a tie is a note, asked for apart
    };
    for (const char* score : scores) {
        // notes stays false here, which is why the row of repeated 4s is expected to be silent;
        // the test of ties below asks for it.
        Outcome watched = CompileText(score, true);
        EXPECT_EQ(watched.fault.kind, Kind::none) << score;
        EXPECT_TRUE(watched.warnings.empty()) << score << ": " << watched.warnings.size();
    }
}

// The bundled examples are written as the guide teaches: they compile without a warning, and the
// watched compile gives them the Song the plain one does.
TEST(Traps, TheExamplesCompileWithoutWarnings) {
    // Counts the files seen, so that an empty folder cannot pass for a success.
    int32_t examples = 0;
    // TRV_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to
    // "/examples" at compile time. The iterator does not enter subfolders and yields each entry of
    // the folder, so a file there that is not a score fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(TRV_SOURCE_DIR "/examples")) {
        std::string path = entry.path().string();
        Outcome watched = CompileFile(path, true);
        EXPECT_EQ(watched.fault.kind, Kind::none) << path;
        EXPECT_TRUE(watched.warnings.empty()) << path;
        EXPECT_EQ(watched.song, CompileFile(path, false).song) << path;
        examples++;
    }
    EXPECT_GT(examples, 0);
}

// A repeated degree that ties is an optional note: only a sink that asks for notes gets it,
// at the first note of each run that sounds as one.
TEST(Traps, RepeatedDegreesThatTieAreNotesWhenAskedFor) {
    // The expected columns are those of the notes in the order they are reported; an empty list
    // means that no note may come.
    struct TieCase {
        const char* score;
        std::vector<uint32_t> columns;
    };
    // In "Q 4 4 4 4 M" the 4s stand in columns 3, 5, 7 and 9, and the run is noted once, at 5, the
    // first that ties. A rest starts a new run, so the second score gives 5 and 11. With marks,
    // the 4 in column 6 strikes anew after the ' and the one in column 11 after the comma, which
    // leaves only column 8.
    const TieCase cases[] = {
        {"Q 4 4 4 4 M", {5}},
        {"Q 4 4 $ 4 4 M", {5, 11}},
        {"_ Q 1 1 M", {7}},
        {"V0 Q 4 V3 Q 4 M", {}},   // the same degree in two voices
        {"Q 4' 4 4, 4 M", {8}},    // a mark strikes again; the third ties onto the second
        {"Q 4 M 4 M", {}},         // a tie over the bar line is written on purpose
        {"Q 4 4# M", {}},
    };
    for (const TieCase& c : cases) {
        // The second true asks for optional notes; the same text is compiled again below without
        // it and without any sink.
        Outcome noted = CompileText(c.score, true, true);
        std::vector<uint32_t> columns;
        for (const CompileWarning& warning : noted.warnings) {
            EXPECT_EQ(warning.kind, Warning::repeatedDegreeTies) << c.score;
            EXPECT_TRUE(IsOptionalNote(warning.kind));
            columns.push_back(LocateOffset(TextOf(c.score), warning.offset).column);
        }
        // Compares the whole list, so a missing, extra or misplaced note fails alike.
        EXPECT_EQ(columns, c.columns) << c.score;
        // Watched without notes, the same scores must stay silent: a tie never counts as a warning
        // there.
        EXPECT_TRUE(CompileText(c.score, true).warnings.empty()) << c.score;
        EXPECT_EQ(noted.song, CompileText(c.score, false).song) << c.score;
    }
    Outcome noted = CompileText("Q 4 4 M", true, true);
    ASSERT_EQ(noted.warnings.size(), 1u);
    ExpectWords(WarningMessage(noted.warnings[0], "Q 4 4 M"),
                {"this '4' ties onto the same note before it in voice 1", "\"4' 4\""}, "tie");
}

// The 2 after the bracket asks for two extra passes, so "M>2" is read three times. The warning
// belongs to the place in the text and not to the pass, and may come only once.
TEST(Traps, ARepeatWarnsOnceForTextItReadsTwice) {
    Outcome watched = CompileText("Q (1 2 M>2 3 M )2", true);
    ASSERT_EQ(watched.warnings.size(), 1u);
    EXPECT_EQ(watched.warnings[0].kind, Warning::barNumberSwallows);
}


// Without the warnings pass the compile knows no statement: the message quotes the one symbol
// before the fault and leaves out what only the pass can tell.
TEST(Faults, WithoutTheWarningsPassTheMessageQuotesTheSymbolBefore) {
    // message is the complete text and is compared for equality, unlike the fragments of
    // ErrorCase, so a change of wording has to be made here too.
    struct PlainCase {
        const char* score;
        const char* message;
    };
    // Three of these scores also stand in errorCases, which shows the difference: for "=8 Q1" the
    // watched message says after '=8', the plain one only after '8'.
    const PlainCase cases[] = {
        {"Q1 V x",
         "expected a hex digit (0-9, A-F) after 'V', found ' '; an argument follows its letter "
         "directly, without a space"},
        {"=8 Q1", "expected a hex digit (0-9, A-F) after '8', found ' '; an argument follows its "
                  "letter directly, without a space"},
        {"P01 Q1 M P01 Q2", "Pattern 01 is defined twice"},
        {"ZA1", "'ZA' is not a pan map: the presets are Z0 to Z9, and ZZ builds your own"},
    };
    for (const PlainCase& c : cases) {
        Outcome plain = CompileText(c.score, false);
        // noOffset here is what tells the message code that no statement is known.
        EXPECT_EQ(plain.fault.statementOffset, noOffset) << c.score;
        EXPECT_EQ(FaultMessage(plain.fault, c.score), c.message) << c.score;
    }
}

// Each failing score of the shared table has a kind; the ones that compile to nothing are
// noMusic, and only they keep a Song.
TEST(Faults, EveryScoreThatDoesNotCompileHasAKind) {
    // Goes through the table shared with other tests, so a score added there without a fault kind
    // of its own is caught here.
    for (const FailingScore& c : failingScores) {
        std::string text(c.text);
        Outcome plain = CompileText(text, false);
        EXPECT_NE(plain.fault.kind, Kind::none) << c.name;
        // Compares two conditions, so it fails both when a noMusic score has no Song and when a
        // score with another fault still hands one back.
        EXPECT_EQ(plain.fault.kind == Kind::noMusic, !plain.song.empty()) << c.name;
        // noMusic concerns the score as a whole and has no offset, so the bound applies to the
        // other kinds. The offset may equal the size, which is the end of the text.
        if (plain.fault.kind != Kind::noMusic) {
            EXPECT_LE(plain.fault.offset, text.size()) << c.name;
        }
    }
}

TEST(Faults, TheFileItselfHasAKindAndNoPosition) {
    std::string folder = TemporaryScoreFolder();
    std::string large = WriteTemporaryScore("");
    // Sets the length to 2,147,483,648 bytes, one more than an int32_t can hold, without building
    // such a text in memory. INT32_MAX is widened before the addition, which would otherwise
    // overflow.
    std::filesystem::resize_file(large, uint64_t{INT32_MAX} + 1);
    struct FileCase {
        std::string path;
        Kind kind;
    };
    // Covers a name that does not exist, a folder opened as if it were a score, a file one byte
    // too long, and a file that reads well but holds no notes.
    const FileCase cases[] = {
        {folder + "/no such score.trv", Kind::fileCannotOpen},
        {folder, Kind::fileCannotOpen},
        {large, Kind::fileTooLarge},
        {WriteTemporaryScore("/ only a comment\r\n"), Kind::noMusic},
    };
    for (const FileCase& c : cases) {
        Outcome outcome = CompileFile(c.path, true);
        EXPECT_EQ(outcome.fault.kind, c.kind) << c.path;
        EXPECT_EQ(outcome.fault.offset, noOffset) << c.path;
        // Passes an empty text, so these messages have to do without quoting the score.
        EXPECT_NE(FaultMessage(outcome.fault, ""), "") << c.path;
    }
    // Removes the 2 GB file at once. The loop above uses only expectations, so a failed case does
    // not skip this line.
    std::filesystem::remove(large);
}

// The first heap request of a load is the text block, a later one is the compile's.
TEST(Faults, AHeapFailureIsOutOfMemory) {
    std::string path = WriteTemporaryScore("Q1 M P01 2 M R01");
    // The score has to make at least ten heap requests in a watched compile, or the last round
    // meets no failure and the test fails.
    for (int64_t request : {1, 3, 10}) {
        FailHeapRequest(request);
        Outcome outcome = CompileFile(path, true);
        // Switches the failure off before anything is checked, so that it cannot reach later
        // requests or the tests that follow.
        FailHeapRequest(0);
        EXPECT_EQ(outcome.fault.kind, Kind::outOfMemory) << request;
        // Wherever the heap gives out, no partly built Song may be returned.
        EXPECT_TRUE(outcome.song.empty()) << request;
    }
}

// The base case for the fault tests: the kind is none after a success, even with a sink attached.
// The score has no closing bar line, which a Song does not need.
TEST(Faults, AScoreThatCompilesHasNone) {
    Outcome outcome = CompileText("Q1", true);
    EXPECT_EQ(outcome.fault.kind, Kind::none);
    EXPECT_FALSE(outcome.song.empty());
}

} // namespace
