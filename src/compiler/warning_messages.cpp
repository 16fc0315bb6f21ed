// The messages of the warnings: what the construct compiles into, and how to write what it
// seems to say.
#include <cstring>

#include "compiler/diagnostics.h"
#include "compiler/message_text.h"

namespace trv {

namespace {

// Puts one CompileWarning into words. DescribeCompileWarning opens a MessageBuffer on the caller's
// array and switches on the kind; most kinds have a function of their own that appends fragments
// in reading order, while those with fixed wording are written in the switch. The meaning of the
// warning's values depends on its kind, so the code that raises a warning and the function that
// describes it must agree on their order. Quotations are cut from the score by offset, with the
// end offset exclusive. SymbolAt answers 0 past the end of the text, which lets callers compare
// symbols without a bounds check.
uint8_t SymbolAt(SourceText text, uint32_t offset) {
    return offset < text.size ? FoldSymbol(text.bytes[offset]) : 0;
}

// The mask keeps the index within the 16 digits, so 10 gives 'A' and 17 wraps round to '1'.
char HexDigitOf(int32_t value) {
    return "0123456789ABCDEF"[value & 0xF];
}

// Offsets share the values array with voices, counts and flags; the index has to be one that holds
// an offset for this kind.
uint32_t ValueOffset(const CompileWarning& warning, int32_t index) {
    return static_cast<uint32_t>(warning.values[index]);
}

// End of the run of bytes 0x21..0x7F from offset: where a bar line's mark stops.
uint32_t MarkEnd(SourceText text, uint32_t offset) {
    uint32_t end = offset;
    while (end < text.size && IsSymbolByte(text.bytes[end]) && text.bytes[end] != ' ') {
        end++;
    }
    return end;
}

// values: offset of the M
void DescribeBarNumber(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    uint32_t bar = ValueOffset(warning, 0);
    // A swallowed '/' is told apart first because its effect is different: the comment never
    // opens, so its words are read as music instead of merely a statement being lost.
    if (SymbolAt(text, warning.offset) == '/') {
        AppendText(message, "'M' takes the '/' written against it for part of its bar number, "
                            "so the comment after it is read as music; leave a space after "
                            "'M' (as in 'M / bar 4')");
        return;
    }
    AppendText(message, "'M' takes ");
    // With "M4V1" and the warning at the V, this quotes "V1" and the later call, which starts from
    // the M, quotes "M4V1".
    AppendQuoted(message, text, warning.offset, MarkEnd(text, warning.offset));
    AppendText(message, " for part of its bar number ");
    AppendQuoted(message, text, bar, MarkEnd(text, bar));
    AppendText(message, ", so it is ignored; leave a space between a bar number and what "
                        "follows it");
}

// Where the directive's name ends: after J x R|S|T, else after its one symbol.
uint32_t DirectiveEnd(SourceText text, uint32_t statement) {
    if (SymbolAt(text, statement) != 'J') {
        return statement + 1;
    }
    uint32_t letter = NextSymbolAt(text, statement + 1);
    return NextSymbolAt(text, letter + 1) + 1;
}

// How many hex digits the statement at offset takes.
const char* DigitsTaken(SourceText text, uint32_t statement) {
    switch (SymbolAt(text, statement)) {
    case '=': case 'P': case 'R': return "two hex digits";
    // The symbol just before the end of the name is the one after the Instrument letter: T takes a
    // single digit, and R and S take nine.
    case 'J': return SymbolAt(text, DirectiveEnd(text, statement) - 1) == 'T' ? "one hex digit"
                                                                             : "nine hex digits";
    default: return "one hex digit";
    }
}

// values: offset of the statement
void DescribeRunOn(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    // The warning stands at the symbol that became a note, the value at the directive before it.
    // For "=120" with the warning at the 0, the quotations are "=120", then "=12" as what was
    // read, then "0" as the note.
    uint32_t statement = ValueOffset(warning, 0);
    AppendQuoted(message, text, statement, warning.offset + 1);
    AppendText(message, " is read as ");
    AppendQuoted(message, text, statement, warning.offset);
    AppendText(message, " followed by the note ");
    AppendQuoted(message, text, warning.offset, warning.offset + 1);
    AppendText(message, ": ");
    AppendQuoted(message, text, statement, DirectiveEnd(text, statement));
    AppendText(message, " takes ");
    AppendText(message, DigitsTaken(text, statement));
    AppendText(message, "; leave a space before a note");
    // A tempo that runs on may be a decimal number of three digits, and two hex digits can hold
    // it: 120 is written 78.
    if (SymbolAt(text, statement) == '=') {
        AppendText(message, ", and write the tempo in hex");
    }
}

void DescribeNoDuration(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    // '$' is the rest; any other symbol at the offset is called a note.
    AppendText(message, SymbolAt(text, warning.offset) == '$' ? "this rest" : "this note");
    AppendText(message, " lasts 1 tick, as no duration letter (W H Q I S T X) comes before it");
}

// values: voice, its ticks, the longest voice's ticks
void DescribeVoiceEnd(MessageBuffer* message, const CompileWarning& warning) {
    AppendText(message, "voice ");
    AppendNumber(message, warning.values[0]);
    AppendText(message, " lasts ");
    AppendCount(message, warning.values[1], "tick");
    AppendText(message, " in the bar that ends here, which lasts ");
    AppendCount(message, warning.values[2], "tick");
    AppendText(message, ": it is silent for its last ");
    // The longest voice must come last in the values, or this difference turns negative. Values of
    // 1, 36 and 48 report that voice 1 is silent for its last 12 ticks.
    AppendCount(message, warning.values[2] - warning.values[1], "tick");
}

// The offset is that of the byte that stopped ReadComment, which halts at a control byte or one
// above 0x7F. A tab or an accented letter therefore ends a comment as surely as a line break does.
void DescribeCommentEnd(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    AppendText(message, "the comment ends at ");
    AppendFound(message, text, warning.offset);
    AppendText(message, ", and the rest of the line is read as music; keep comments in plain "
                        "ASCII without tabs");
}

void DescribePanLetters(MessageBuffer* message, const CompileWarning& warning,
                        SourceText text) {
    // BuildCustomPanMap takes its letters through NextSymbol, which passes over line breaks but
    // returns a space as a symbol. That is why a space ends the run and a new line does not.
    AppendText(message, "'ZZ' takes this ");
    AppendFound(message, text, warning.offset);
    AppendText(message, " for one more voice of its map, since a line break does not end its "
                        "letters; end them with a space");
}

void DescribeDetachedName(MessageBuffer* message, const CompileWarning& warning,
                          SourceText text) {
    // ReadNewPattern looks for a name in the raw byte straight after P, so a gap leaves the id at
    // 0 and the two digits are read afterwards as notes. The second may itself follow invisible
    // bytes, hence the search.
    uint32_t second = NextSymbolAt(text, warning.offset + 1);
    // The symbols are folded to upper case, so "P 1a" leads to the advice 'P1A'. The closing NUL
    // makes the array usable as a string.
    char name[3] = {static_cast<char>(SymbolAt(text, warning.offset)),
                    static_cast<char>(SymbolAt(text, second)), '\0'};
    AppendText(message, "the 'P' before this has no name, as a gap follows it, so '");
    AppendText(message, name);
    AppendText(message, "' are two notes; write a name against the 'P', as in 'P");
    AppendText(message, name);
    AppendText(message, "'");
}

// The symbol must be one of the setting statements, as whatever is not listed here is described as
// a choice of Instrument.
const char* SettingName(uint8_t statement) {
    switch (statement) {
    case '=': return "the tempo";
    case 'N': return "the steps per tick";
    case 'J': return "the decay";
    default: return "the Instrument of its voice";
    }
}

// values: offset just past the statement
void DescribeLateSetting(MessageBuffer* message, const CompileWarning& warning,
                         SourceText text) {
    // AppendPattern copies these settings when the Pattern closes, so the last value set in it
    // also governs the notes written earlier. The value marks the end of the statement, so the
    // quotation includes its argument.
    AppendQuoted(message, text, warning.offset, ValueOffset(warning, 0));
    AppendText(message, " sets ");
    AppendText(message, SettingName(SymbolAt(text, warning.offset)));
    AppendText(message, " for the whole Pattern, the notes before it included; to change it "
                        "from here on, start a new Pattern with 'P'");
}

// values: offset just past the statement
void DescribeKeyInBar(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    // The accidentals in force are copied from the key when ReadBarLine runs, and not by the key
    // statement, so a key set in mid-bar waits for that copy.
    AppendQuoted(message, text, warning.offset, ValueOffset(warning, 0));
    AppendText(message, " takes effect at the next bar line, so the notes after it in this bar "
                        "keep the key before it; write a key just before a bar line");
}

// values: the name after R
void DescribeAfterRepeat(MessageBuffer* message, const CompileWarning& warning) {
    // ReadRepeatedPattern points the open Pattern at Rows that already exist, and SettleRows then
    // releases the buffer that later notes went into. The id appears twice because the name after
    // R is also that of the Pattern whose Rows are played.
    AppendText(message, "notes after 'R");
    AppendHexByte(message, static_cast<uint8_t>(warning.values[0]));
    AppendText(message, "' are read but not played: that Pattern plays the bars of Pattern ");
    AppendHexByte(message, static_cast<uint8_t>(warning.values[0]));
}

// values: 1 when the accidentals turn the hit into a rest
void DescribePercussion(MessageBuffer* message, const CompileWarning& warning) {
    AppendText(message, warning.values[0] != 0
                            ? "an accidental on a percussion sound: this one turns the hit into "
                              "a rest"
                            : "an accidental on a percussion sound changes nothing");
}

// values: the letter's index
void DescribeRedefinition(MessageBuffer* message, const CompileWarning& warning) {
    // The index counts from A, so 2 becomes "C"; the second element ends the string.
    char letter[2] = {static_cast<char>('A' + warning.values[0]), '\0'};
    AppendText(message, "Instrument ");
    AppendText(message, letter);
    AppendText(message, " is defined again: a Song has one set of Instruments, so the last "
                        "definition holds for all of it, from the first note on");
}


// values: voice, the letter's index, 1 when the score defined it
void DescribeSilentInstrument(MessageBuffer* message, const CompileWarning& warning) {
    char letter[2] = {static_cast<char>('A' + warning.values[1]), '\0'};
    AppendText(message, "voice ");
    AppendNumber(message, warning.values[0]);
    AppendText(message, " plays Instrument ");
    AppendText(message, letter);
    // The two cases need different advice. A letter the score defined is silent because of that
    // definition, while an undefined one has no sound to fall back on. With index 6 and a flag of
    // 0 the message offers 'JGS' or 'JGR'.
    if (warning.values[2] != 0) {
        AppendText(message, ", which its definition makes silent (volume 0, or no harmonic "
                            "strengths or noise); give it a volume and a sound");
        return;
    }
    AppendText(message, ", which makes no sound: only A to E have sounds of their own; define ");
    AppendText(message, letter);
    AppendText(message, " with 'J");
    AppendText(message, letter);
    AppendText(message, "S' or 'J");
    AppendText(message, letter);
    AppendText(message, "R', or choose A to E with 'Y'");
}

// values: offset of the directive, offset just past its argument
void DescribeNextLineArgument(MessageBuffer* message, const CompileWarning& warning,
                              SourceText text) {
    uint32_t statement = ValueOffset(warning, 0);
    // The warning stands at the argument, on the later line, so the directive is named by its
    // first symbol and its own line number. For a V at offset 10, a line break at 11 and a 3 at
    // 12, the values are 10 and 13: the quotations cover the V, then the 3, then the range from
    // one to the other.
    AppendQuoted(message, text, statement, statement + 1);
    AppendText(message, " on line ");
    AppendNumber(message, LocateOffset(text, statement).line);
    AppendText(message, " takes ");
    AppendQuoted(message, text, warning.offset, ValueOffset(warning, 1));
    AppendText(message, " from this line for its argument, since a line break does not end "
                        "a statement: it reads ");
    AppendQuoted(message, text, statement, ValueOffset(warning, 1));
    AppendText(message, ", and what it takes is no statement of its own; write the argument "
                        "straight after it");
}

// values: the voice, offset of the _, the voice that played it first
void DescribeCarriedPercussion(MessageBuffer* message, const CompileWarning& warning,
                               SourceText text) {
    AppendText(message, "voice ");
    // The first value is the voice playing here and the third the voice that first played after
    // the '_'. Swapping them would blame the wrong voice. The second value is an offset, turned
    // into a line number so that the '_' can be found.
    AppendNumber(message, warning.values[0]);
    AppendText(message, " plays this in percussion mode, left in force by the '_' on line ");
    AppendNumber(message, LocateOffset(text, ValueOffset(warning, 1)).line);
    AppendText(message, " for voice ");
    AppendNumber(message, warning.values[2]);
    AppendText(message, ", as the mode holds for every voice; write '*' before a melody, or "
                        "'_' after the 'V' of each drum voice");
}

// values: the voice the notes go to, the voice the bar before ended in
void DescribeVoiceAfterBarLine(MessageBuffer* message, const CompileWarning& warning) {
    AppendText(message, "this goes to voice ");
    AppendNumber(message, warning.values[0]);
    AppendText(message, ", as every bar line goes back to it, while the bar before wrote voice ");
    AppendNumber(message, warning.values[1]);
    // V takes its voice as one hex digit, so the advice for voice 10 has to read 'VA'.
    char voice[2] = {HexDigitOf(warning.values[1]), '\0'};
    AppendText(message, "; start the bar with 'V");
    AppendText(message, voice);
    AppendText(message, "' to go on in that voice");
}

// UTF-8 for the signs a score writer may type for accidentals, and what the score writes.
struct TypedSign {
    // Exactly three bytes with no closing NUL, compared by memcmp. A sign of another length would
    // also need the count test in DescribeHighBytes changed.
    uint8_t bytes[3];
    const char* name;
    const char* written;
};

constexpr TypedSign typedSigns[] = {
    {{0xE2, 0x99, 0xAF}, "sharp sign", "'#'"},
    {{0xE2, 0x99, 0xAD}, "flat sign", "'&'"},
    {{0xE2, 0x99, 0xAE}, "natural sign", "'%'"},
};

// values: bytes in the run
void DescribeHighBytes(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    uint32_t count = static_cast<uint32_t>(warning.values[0]);
    for (const TypedSign& sign : typedSigns) {
        // The run must be this sign and nothing more; two signs side by side make a run of 6 bytes
        // and get the general message. The size test comes before memcmp so that the comparison
        // cannot read past the text.
        if (count == 3 && warning.offset + 3 <= text.size &&
            std::memcmp(text.bytes + warning.offset, sign.bytes, 3) == 0) {
            AppendText(message, "the reader skips this ");
            AppendText(message, sign.name);
            AppendText(message, " (bytes above plain ASCII): write it as ");
            AppendText(message, sign.written);
            AppendText(message, " straight after its degree");
            return;
        }
    }
    AppendText(message, "the reader skips ");
    // One byte reads "this byte"; for more, the number and the plural are added below, as in
    // "these 5 bytes".
    AppendText(message, count == 1 ? "this byte" : "these ");
    if (count != 1) {
        AppendNumber(message, count);
        AppendText(message, " bytes");
    }
    AppendText(message, " above plain ASCII (");
    // At most four bytes are shown, and a longer run ends in dots. They are read without a bounds
    // check, so the run that the warning reports must lie inside the text.
    for (uint32_t i = 0; i < count && i < 4; i++) {
        AppendText(message, i == 0 ? "0x" : " 0x");
        AppendHexByte(message, text.bytes[warning.offset + i]);
    }
    AppendText(message, count > 4 ? " ...)" : ")");
    AppendText(message, " as if they were not there; write scores in plain ASCII");
}

// values: the voice
void DescribeTie(MessageBuffer* message, const CompileWarning& warning, SourceText text) {
    AppendText(message, "this ");
    // One byte is quoted, so an accidental written after the degree does not appear in the
    // message.
    AppendQuoted(message, text, warning.offset, warning.offset + 1);
    AppendText(message, " ties onto the same note before it in voice ");
    AppendNumber(message, warning.values[0]);
    AppendText(message, ", and the two sound as one; to strike it again, end the first with a "
                        "mark, as in \"4' 4\", or put a rest between");
}

} // namespace

// The text must be the one the warning's offsets were measured in, since quotations and line
// numbers are taken from it. The switch has no default: a kind added without a case here would get
// no words.
void DescribeCompileWarning(const CompileWarning& warning, SourceText text, char* message,
                            uint32_t capacity) {
    MessageBuffer buffer = StartMessage(message, capacity);
    switch (warning.kind) {
    case CompileWarningKind::barNumberSwallows: DescribeBarNumber(&buffer, warning, text); return;
    case CompileWarningKind::argumentRunsOn: DescribeRunOn(&buffer, warning, text); return;
    case CompileWarningKind::noDurationYet: DescribeNoDuration(&buffer, warning, text); return;
    case CompileWarningKind::voiceEndsEarly: DescribeVoiceEnd(&buffer, warning); return;
    case CompileWarningKind::commentEndsEarly: DescribeCommentEnd(&buffer, warning, text); return;
    case CompileWarningKind::panLettersRunOn: DescribePanLetters(&buffer, warning, text); return;
    case CompileWarningKind::patternNameDetached:
        DescribeDetachedName(&buffer, warning, text);
        return;
    case CompileWarningKind::patternSettingLate: DescribeLateSetting(&buffer, warning, text); return;
    case CompileWarningKind::keyInBar: DescribeKeyInBar(&buffer, warning, text); return;
    case CompileWarningKind::notesAfterRepeat: DescribeAfterRepeat(&buffer, warning); return;
    case CompileWarningKind::percussionAccidental: DescribePercussion(&buffer, warning); return;
    case CompileWarningKind::instrumentRedefined: DescribeRedefinition(&buffer, warning); return;
    // ReadRepeatStart just stores a position and arms the counter; the jump back is made by the
    // ')'.
    case CompileWarningKind::repeatUnclosed:
        AppendText(&buffer, "no ')' follows this '(', so nothing is repeated");
        return;
    // A second '(' overwrites the stored start. In "(a(b)2)2" the inner ')' counts 2 down to 0
    // while replaying b, and the outer ')' then finds the counter at 0, no longer armed, and lets
    // reading go on.
    case CompileWarningKind::repeatNested:
        AppendText(&buffer, "repeats do not nest: this '(' starts the repeat again, and the "
                            "')' of the outer one will do nothing");
        return;
    // With the counter at 0, ReadRepeatEnd takes its digit and reading continues after it.
    case CompileWarningKind::repeatUnopened:
        AppendText(&buffer, "this ')' closes no '(', so it does nothing");
        return;
    case CompileWarningKind::instrumentSilent: DescribeSilentInstrument(&buffer, warning); return;
    case CompileWarningKind::argumentOnNextLine:
        DescribeNextLineArgument(&buffer, warning, text);
        return;
    case CompileWarningKind::percussionCarried:
        DescribeCarriedPercussion(&buffer, warning, text);
        return;
    case CompileWarningKind::voiceAfterBarLine: DescribeVoiceAfterBarLine(&buffer, warning); return;
    case CompileWarningKind::bytesAboveAscii: DescribeHighBytes(&buffer, warning, text); return;
    case CompileWarningKind::repeatedDegreeTies: DescribeTie(&buffer, warning, text); return;
    }
}

} // namespace trv
