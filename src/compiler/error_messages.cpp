// The messages of the compile errors: each names the rule in the score writer's words, quotes
// the statement and the symbol found as written, and adds a hint where a common cause is known.
#include "compiler/diagnostics.h"
#include "compiler/message_text.h"

namespace trv {

namespace {

// Size of the hint buffer in DescribeCompileFault; the message itself is bounded by the caller's
// capacity.
constexpr uint32_t messageCapacity = 512;

// Only printed here. It has to equal the limit that ReadDuration tests, or the message would quote
// a rule the compile does not keep.
constexpr int32_t longestDuration = 255;

// Where the quoted statement begins: the failing statement when the compile knows it, else
// the one symbol before the fault.
uint32_t StatementStart(const CompileFault& fault, SourceText text) {
    // A statement start beyond the fault would make the quoted range run backwards, so it is
    // treated like an unknown one.
    if (fault.statementOffset != noOffset && fault.statementOffset <= fault.offset) {
        return fault.statementOffset;
    }
    // With no symbol before the fault the start is the fault itself, and AppendStatement then
    // quotes an empty range.
    uint32_t previous = PreviousSymbol(text, fault.offset);
    return previous == noOffset ? fault.offset : previous;
}

// Gives 0 for any offset at or past the end, noOffset included, so results of the symbol searches
// can be passed in unchecked. Case is folded: comparisons with upper-case letters cover both
// cases.
uint8_t SymbolAt(SourceText text, uint32_t offset) {
    return offset < text.size ? FoldSymbol(text.bytes[offset]) : 0;
}

// The statement before the fault, as written.
void AppendStatement(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    // The end of the quoted range is exclusive, so the symbol at the fault stays out of it and can
    // be named separately as the one found.
    AppendQuoted(message, text, StatementStart(fault, text), fault.offset);
}

// The statement up to and with the symbol of the fault.
void AppendWholeStatement(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    // For faults whose last symbol belongs to the statement. In '=00' the fault lies on the second
    // 0, and without the + 1 only '=0' would be quoted.
    AppendQuoted(message, text, StatementStart(fault, text), fault.offset + 1);
}

// "expected WHAT after STATEMENT, found SYMBOL"
void AppendExpected(MessageBuffer* message, const char* what, const CompileFault& fault,
                    SourceText text) {
    AppendText(message, "expected ");
    AppendText(message, what);
    AppendText(message, " after ");
    AppendStatement(message, fault, text);
    AppendText(message, ", found ");
    AppendFound(message, text, fault.offset);
}

// The value of the two hex digits ending at the fault's symbol.
uint8_t NameBeforeFault(const CompileFault& fault, SourceText text) {
    // The fault is on the second digit, as a name is checked only once both digits are read. For
    // 'P1F' high finds the 1 and low is F, giving 1 * 16 + 15 = 31. Both symbols must be hex
    // digits, which holds for the two Pattern name faults that call this.
    uint32_t high = PreviousSymbol(text, fault.offset);
    auto digit = [](uint8_t symbol) {
        return symbol <= '9' ? symbol - '0' : symbol - 'A' + 10;
    };
    uint8_t low = SymbolAt(text, fault.offset);
    return static_cast<uint8_t>(digit(SymbolAt(text, high)) * 16 + digit(low));
}

// Symbols of the statement's arguments read before the fault.
uint32_t ArgumentsRead(const CompileFault& fault, SourceText text, uint32_t skipped) {
    // The count includes the letters that open the statement, and skipped takes them off again.
    // With 'JAS123' before the fault there are six symbols, and skipped = 3 leaves three
    // arguments.
    uint32_t count = 0;
    for (uint32_t i = StatementStart(fault, text); i < fault.offset; i++) {
        count += IsSymbolByte(text.bytes[i]) ? 1 : 0;
    }
    // The difference is unsigned, so a count below skipped has to be caught here or it would wrap
    // to a huge number.
    return count > skipped ? count - skipped : 0;
}

// J x R|S ...: the form letter, when the statement is known to be a J.
uint8_t InstrumentForm(const CompileFault& fault, SourceText text) {
    uint32_t start = StatementStart(fault, text);
    // Without a known statement, StatementStart gives merely the symbol before the fault, and a J
    // there would not prove that an Instrument definition was being read.
    if (fault.statementOffset == noOffset || SymbolAt(text, start) != 'J') {
        return 0;
    }
    uint32_t letter = NextSymbolAt(text, start + 1);
    uint32_t form = NextSymbolAt(text, letter + 1);
    // A form letter counts only if it was read before the fault; otherwise the symbol found there
    // is the offending one or lies after it.
    return form < fault.offset ? SymbolAt(text, form) : 0;
}

// The order of the cases decides which hint wins. '= C0' fails at the space with no argument read
// and gets the hint about the space, while '=C 0' has one digit behind it and gets the one about
// two digits.
void HintHexDigit(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    uint8_t statement = SymbolAt(text, StatementStart(fault, text));
    uint8_t form = InstrumentForm(fault, text);
    if (form == 'S' || form == 'R') {
        AppendText(message, form == 'S' ? "; 'S' takes nine hex digits, eight harmonic "
                                          "strengths and a volume, and this one has "
                                        : "; 'R' takes nine hex digits, four of seed, four of "
                                          "taps and a volume, and this one has ");
        // Three symbols are not arguments: the J, the Instrument letter and the form letter.
        AppendNumber(message, ArgumentsRead(fault, text, 3));
    } else if (SymbolAt(text, fault.offset) == ' ' && ArgumentsRead(fault, text, 1) == 0) {
        AppendText(message, "; an argument follows its letter directly, without a space");
    } else if (statement == 'P') {
        AppendText(message, "; a name written against 'P' has two hex digits, as in 'P01', "
                            "and a 'P' without a name needs a space after it");
    } else if (statement == '=') {
        AppendText(message, "; a tempo has two hex digits, as in '=C0'");
    } else if (statement == ')') {
        AppendText(message, "; ')' takes the number of extra passes, as in ')1'");
    }
}

// W|H|Q|I|S|T|X [:] {.} ending just before the fault: its length as the compiler counts it.
int32_t DurationBeforeFault(const CompileFault& fault, SourceText text, uint32_t* start) {
    // Works backward from the fault, because ReadDuration tests the length only after reading the
    // symbol that follows the last dot. Dots come first on this way back, then a possible ':',
    // then the letter. The position of the letter goes out through start.
    uint32_t dots = 0;
    uint32_t at = PreviousSymbol(text, fault.offset);
    while (at != noOffset && SymbolAt(text, at) == '.') {
        dots++;
        at = PreviousSymbol(text, at);
    }
    bool triplet = at != noOffset && SymbolAt(text, at) == ':';
    if (triplet) {
        at = PreviousSymbol(text, at);
    }
    *start = at == noOffset ? fault.offset : at;
    // The same ticks as MakeDurationLetters computes by halving from the whole note; the two have
    // to change together. A symbol that is no duration letter leaves the base at 0.
    int32_t base = 0;
    switch (SymbolAt(text, *start)) {
    case 'W': base = 192; break;
    case 'H': base = 96; break;
    case 'Q': base = 48; break;
    case 'I': base = 24; break;
    case 'S': base = 12; break;
    case 'T': base = 6; break;
    case 'X': base = 3; break;
    default: break;
    }
    // Repeats the arithmetic of ReadDuration, integer division included. Dots start from the plain
    // base and not from the triplet length: 'W:..' is 128 + 96 + 48 = 272.
    int32_t length = triplet ? 2 * base / 3 : base;
    for (int32_t addend = base; dots > 0; dots--) {
        addend >>= 1;
        length += addend;
    }
    return length;
}

// Quotes from the duration letter that DurationBeforeFault found, so the quoted text and the ticks
// describe the same symbols. 'W.' is reported with 192 + 96 = 288 ticks.
void DescribeDuration(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    uint32_t start = 0;
    int32_t ticks = DurationBeforeFault(fault, text, &start);
    AppendQuoted(message, text, start, fault.offset);
    AppendText(message, " lasts ");
    AppendCount(message, ticks, "tick");
    AppendText(message, ", more than the ");
    AppendNumber(message, longestDuration);
    // The 224 is 2 * 192 / 3 = 128 plus a dot of 96. It is fixed text, so a change to the base
    // ticks or the limit has to be carried over by hand.
    AppendText(message, " a note or rest may last; the longest length is 'W:.', 224 ticks");
}

// One error kind covers two rules, and the symbol before the G tells which was broken: a '-' means
// the downward degree, anything else a plain G in one of the two modes.
void DescribeG(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    uint32_t previous = PreviousSymbol(text, fault.offset);
    if (previous != noOffset && SymbolAt(text, previous) == '-') {
        AppendText(message, "'-G' does not exist: counted downward, the degrees end at '-F'");
        return;
    }
    AppendText(message, "a plain 'G' is not allowed in mode '@' or '_'; write '+G' for the "
                        "degree 16 steps up from middle C");
}

void DescribeCannotStart(MessageBuffer* message, const CompileFault& fault, SourceText text,
                         bool lineExplains) {
    uint8_t symbol = SymbolAt(text, fault.offset);
    AppendFound(message, text, fault.offset);
    AppendText(message, " cannot start a statement");
    // The caller already holds a hint about the line or the word, which it appends after this; a
    // second one about the symbol would compete with it.
    if (lineExplains) {
        return;
    }
    // The first three groups are suffixes, which arrive here when what they belong to has already
    // ended or takes no more of them, such as the third '#' of '1###'. Each hint therefore says
    // what the suffix must follow.
    switch (symbol) {
    case '#': case '%': case '&':
        AppendText(message, "; an accidental follows its degree directly, as in '1#', a note "
                            "takes at most two, and a rest none");
        return;
    case '"': case '\'': case ',': case ';':
        AppendText(message, "; an articulation mark follows a note or rest directly, as in "
                            "'4,'");
        return;
    case ':': case '.':
        AppendText(message, "; ':' and '.' follow a duration letter directly, ':' first and "
                            "only once, as in 'Q:.'");
        return;
    default:
        AppendText(message, "; it means nothing in a score, and a comment starts with '/'");
        return;
    }
}

void DescribeNameTaken(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    uint8_t name = NameBeforeFault(fault, text);
    AppendText(message, "Pattern ");
    AppendHexByte(message, name);
    AppendText(message, " is defined twice");
    // Without the place of the first definition neither explanation below can be given, so the
    // message ends with the bare fact.
    if (fault.firstNameOffset == noOffset) {
        return;
    }
    // A repeat replays by reading the same text again, so equal offsets mean one 'P' met twice and
    // not two definitions. Pointing to an earlier line would then send the writer to the very same
    // statement.
    if (fault.firstNameOffset == fault.statementOffset) {
        AppendText(message, "; this 'P' stands inside a repeat, which reads it again on the "
                            "next pass: repeat a Pattern with 'R");
        AppendHexByte(message, name);
        AppendText(message, "'");
        return;
    }
    AppendText(message, "; it is first defined on line ");
    // Counts lines from the start of the text, as no earlier position is passed on.
    AppendNumber(message, LocateOffset(text, fault.firstNameOffset).line);
}

void DescribeNameUnknown(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    uint8_t name = NameBeforeFault(fault, text);
    // 00 is refused whatever Patterns the score defines, so the advice to define the Pattern
    // earlier would mislead here.
    if (name == 0) {
        AppendText(message, "'R00' names no Pattern: Pattern names are 01 to FF");
        return;
    }
    AppendText(message, "no Pattern before this 'R' is named ");
    AppendHexByte(message, name);
    AppendText(message, "; 'R' repeats only a Pattern defined earlier in the score");
}

// The faults of the file, or of the Song as a whole, which quote no symbol.
const char* FileFaultText(CompileErrorKind kind) {
    // A nullptr also tells DescribeCompileFault that the kind is about a symbol, so a new kind
    // that quotes no symbol needs its case here.
    switch (kind) {
    case CompileErrorKind::fileCannotOpen: return "cannot open the file";
    case CompileErrorKind::fileCannotRead: return "cannot read the file";
    case CompileErrorKind::fileTooLarge: return "the file is too large to compile";
    case CompileErrorKind::outOfMemory: return "out of memory while compiling the score";
    case CompileErrorKind::noMusic:
        return "the score holds no notes or rests that play, so it lasts no time and does not "
               "play";
    default: return nullptr;
    }
}

// What a letter starts when it begins a statement, for a word read as music.
const char* LetterMeaning(uint8_t letter) {
    // Expects a folded, upper-case letter. Letters without a case, such as the degrees A to G and
    // the duration letters, give nullptr, and AppendWordHint then stays silent.
    switch (letter) {
    case 'J': return "the directive 'J' (an Instrument definition)";
    case 'K': return "the directive 'K' (a key signature)";
    case 'L': return "the directive 'L' (a level)";
    case 'N': return "the directive 'N' (steps per tick)";
    case 'O': return "the directive 'O' (options)";
    case 'P': return "the directive 'P' (a new Pattern)";
    case 'R': return "the directive 'R' (a repeated Pattern)";
    case 'U': return "the directive 'U' (a degree shift)";
    case 'V': return "the directive 'V' (a voice)";
    case 'Y': return "the directive 'Y' (an Instrument choice)";
    case 'Z': return "the directive 'Z' (a pan map)";
    default: return nullptr;
    }
}

// Takes the byte as written: SymbolAt folds case, so its result could not tell a lower-case letter
// from a capital.
bool IsLowerLetter(uint8_t byte) {
    return byte >= 'a' && byte <= 'z';
}

bool IsLetter(uint8_t byte) {
    return IsLowerLetter(byte) || (byte >= 'A' && byte <= 'Z');
}

// A lower-case directive letter inside a word: text meant as a comment, read as music.
bool AppendWordHint(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    // In 'love' the l is read as a level directive and fails at the o, which is no hex digit. The
    // statement's own letter is looked at rather than the fault's, since that is where the word
    // was taken for music.
    uint32_t start = StatementStart(fault, text);
    if (start >= text.size || !IsLowerLetter(text.bytes[start])) {
        return false;
    }
    // One neighbouring letter on either side is enough. The raw neighbours are compared, so a
    // space or line end between two letters keeps them from counting as a word.
    bool inWord = (start > 0 && IsLetter(text.bytes[start - 1])) ||
                  (start + 1 < text.size && IsLetter(text.bytes[start + 1]));
    const char* meaning = LetterMeaning(SymbolAt(text, start));
    // Every refusal comes before the first append: the caller tries its next hint in the same
    // buffer and needs it still empty.
    if (!inWord || meaning == nullptr) {
        return false;
    }
    AppendText(message, "; ");
    AppendQuoted(message, text, start, start + 1);
    AppendText(message, " is read as ");
    AppendText(message, meaning);
    AppendText(message, ", since letters mean the same in either case: words meant as a "
                        "comment need a '/' before them");
    return true;
}

// O where the degree 0 was meant: the options directive, which needs its digit.
bool AppendLetterOHint(MessageBuffer* message, const CompileFault& fault, SourceText text) {
    // Applies when nothing but the O itself precedes the fault, as in 'O' followed by a space. A
    // lower-case o inside a word does not get this far, because AppendWordHint is tried first.
    uint32_t start = StatementStart(fault, text);
    if (fault.kind != CompileErrorKind::hexDigitExpected || SymbolAt(text, start) != 'O' ||
        ArgumentsRead(fault, text, 1) != 0) {
        return false;
    }
    AppendText(message, "; the letter ");
    AppendQuoted(message, text, start, start + 1);
    AppendText(message, " is the options directive, and the degree zero is the digit '0'");
    return true;
}

// A hint of the rule's own gives way to one about the line or the statement's letter, which
// names the likelier cause.
void DescribeSymbolFault(MessageBuffer* message, const CompileFault& fault, SourceText text,
                         bool lineExplains) {
    // A kind that quotes no symbol has its text in FileFaultText and adds nothing here.
    switch (fault.kind) {
    case CompileErrorKind::hexDigitExpected:
        AppendExpected(message, "a hex digit (0-9, A-F)", fault, text);
        if (!lineExplains) {
            HintHexDigit(message, fault, text);
        }
        return;
    case CompileErrorKind::letterExpected:
        AppendExpected(message, "an Instrument letter A to P", fault, text);
        return;
    case CompileErrorKind::durationTooLong: DescribeDuration(message, fault, text); return;
    case CompileErrorKind::degreeExpected:
        // Quotes just the prefix sign, the one symbol before the fault, whatever statement start
        // is recorded.
        AppendQuoted(message, text, PreviousSymbol(text, fault.offset), fault.offset);
        AppendText(message, " must be followed by a degree (0-9, A-G), found ");
        AppendFound(message, text, fault.offset);
        return;
    case CompileErrorKind::degreeGNotAllowed: DescribeG(message, fault, text); return;
    case CompileErrorKind::symbolCannotStart:
        DescribeCannotStart(message, fault, text, lineExplains);
        return;
    case CompileErrorKind::tempoZero:
        // ReadTempo halves the value after both digits are read, so the second digit is part of
        // what is wrong. 01 fails like 00, as 1 / 2 is 0 in integers, which is why the range given
        // starts at 02.
        AppendWholeStatement(message, fault, text);
        AppendText(message, " gives tempo 0; the tempo value is 02 to FF");
        return;
    case CompileErrorKind::instrumentFormExpected:
        AppendExpected(message, "'S' (harmonic), 'R' (noise) or 'T' (decay)", fault, text);
        return;
    case CompileErrorKind::keyCountExpected:
        AppendExpected(message, "a count of sharps or flats, 0 to 7,", fault, text);
        return;
    case CompileErrorKind::keySignExpected:
        AppendExpected(message, "'#' (sharps) or '&' (flats)", fault, text);
        // The symbol is folded, so 'K2b' gets this hint as well as 'K2B'.
        if (SymbolAt(text, fault.offset) == 'B') {
            AppendText(message, "; a flat is written '&'");
        }
        return;
    case CompileErrorKind::stepsLetterExpected:
        AppendExpected(message, "H, Q, I, S or T", fault, text);
        return;
    case CompileErrorKind::panPresetOutOfRange:
        // The letter at the fault is the preset that was asked for, so it is quoted as part of the
        // statement and not as a symbol found in place of another.
        AppendWholeStatement(message, fault, text);
        AppendText(message, " is not a pan map: the presets are Z0 to Z9, and ZZ builds your "
                            "own");
        return;
    case CompileErrorKind::panSideFull:
        AppendText(message, "a ninth ");
        AppendFound(message, text, fault.offset);
        AppendText(message, " after 'ZZ': each side has eight slots");
        return;
    case CompileErrorKind::patternNameTaken: DescribeNameTaken(message, fault, text); return;
    case CompileErrorKind::patternNameUnknown: DescribeNameUnknown(message, fault, text); return;
    default: return;
    }
}

} // namespace

// Puts the hint together before the message, because the message leaves out its own hint when one
// about the line or the word exists. The hint still comes last in the text, so a small capacity
// cuts it first.
void DescribeCompileFault(const CompileFault& fault, SourceText text, char* message,
                          uint32_t capacity) {
    MessageBuffer buffer = StartMessage(message, capacity);
    const char* fileText = FileFaultText(fault.kind);
    // A fault without an offset has nothing to quote, so a kind missing from FileFaultText gets a
    // general sentence here.
    if (fileText != nullptr || fault.offset == noOffset) {
        AppendText(&buffer, fileText != nullptr ? fileText : "the score does not compile");
        return;
    }
    char lineHint[messageCapacity];
    MessageBuffer hint = StartMessage(lineHint, messageCapacity);
    AppendLineHint(&hint, text, fault.offset);
    // The first hint that applies wins: the line's, then the word's, then the one for the letter
    // O. Each writes only if the ones before it left the buffer empty.
    if (hint.length == 0 && !AppendWordHint(&hint, fault, text)) {
        AppendLetterOHint(&hint, fault, text);
    }
    DescribeSymbolFault(&buffer, fault, text, hint.length > 0);
    // With no hint found this appends an empty text.
    AppendText(&buffer, lineHint);
}

} // namespace trv
