// The warnings pass: each hook looks at one statement as the command loop reads it, and at the
// voices' pending events before each bar is merged, and reports the traps it finds there.
#include "compiler/statement_watch.h"

#include <bit>
#include <cstring>

#include "compiler/message_text.h"
#include "compiler/reader.h"

namespace trv {

namespace {

bool IsDegree(uint8_t symbol) {
    uint8_t s = FoldSymbol(symbol);
    return (s >= '0' && s <= '9') || (s >= 'A' && s <= 'G');
}

bool IsHexDigit(uint8_t symbol) {
    uint8_t s = FoldSymbol(symbol);
    return (s >= '0' && s <= '9') || (s >= 'A' && s <= 'F');
}

bool IsDurationLetter(uint8_t symbol) {
    return symbol != 0 && std::strchr("WHQISTX", symbol) != nullptr;
}

bool IsNoteStatement(uint8_t symbol) {
    return symbol == '$' || symbol == '+' || symbol == '-' || IsDegree(symbol);
}

// Symbols that begin a statement that does something.
bool StartsStatement(uint8_t symbol) {
    uint8_t s = FoldSymbol(symbol);
    return s != 0 && (std::strchr("()/*@_<>=$+-", s) != nullptr ||
                      std::strchr("JKLMNOPRUVYZ", s) != nullptr || IsDurationLetter(s) ||
                      IsDegree(s));
}

uint32_t OffsetOf(const StatementWatch* watch, const uint8_t* position) {
    return static_cast<uint32_t>(position - watch->textStart);
}

void Warn(const StatementWatch* watch, CompileWarningKind kind, const uint8_t* position,
          int32_t value0 = 0, int32_t value1 = 0, int32_t value2 = 0) {
    if (watch->replaying) {
        return;
    }
    CompileWarning warning{kind, OffsetOf(watch, position), {value0, value1, value2}};
    watch->sink->take(watch->sink->data, warning);
}

bool HasPendingEvents(const CompileContext* context, int32_t voice) {
    return context->voiceLists[voice].count > 0;
}

bool OpenPatternHasNotes(const CompileContext* context) {
    if (context->rowCount > 0) {
        return true;
    }
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        if (HasPendingEvents(context, voice)) {
            return true;
        }
    }
    return false;
}

int32_t NoteEvents(const CompileContext* context, int32_t voice) {
    const VoiceList& list = context->voiceLists[voice];
    int32_t notes = 0;
    for (int32_t i = 0; i < list.count; i++) {
        notes += (list.events[i].code & codeKindMask) != codeRest ? 1 : 0;
    }
    return notes;
}

int32_t PendingTicks(const CompileContext* context, int32_t voice) {
    const VoiceList& list = context->voiceLists[voice];
    int32_t ticks = 0;
    for (int32_t i = 0; i < list.count; i++) {
        ticks += list.events[i].duration;
    }
    return ticks;
}

// Each voice that writes something in a bar but stops before its longest voice.
void CheckVoiceLengths(const StatementWatch* watch, const CompileContext* context,
                       const uint8_t* barEnd) {
    int32_t ticks[voiceCount];
    int32_t longest = 0;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        ticks[voice] = PendingTicks(context, voice);
        longest = ticks[voice] > longest ? ticks[voice] : longest;
    }
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        if (HasPendingEvents(context, voice) && ticks[voice] < longest) {
            Warn(watch, CompileWarningKind::voiceEndsEarly, barEnd, voice, ticks[voice], longest);
        }
    }
}

// A K that changed the key, followed in its bar by notes that still use the key before it.
void CheckKeyInBar(StatementWatch* watch, const CompileContext* context) {
    if (watch->keyStatement == nullptr) {
        return;
    }
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        if (NoteEvents(context, voice) > watch->notesAtKey[voice]) {
            Warn(watch, CompileWarningKind::keyInBar, watch->keyStatement,
                 static_cast<int32_t>(OffsetOf(watch, watch->keyEnd)));
            break;
        }
    }
    watch->keyStatement = nullptr;
}

uint16_t WrittenVoices(const CompileContext* context) {
    uint16_t voices = 0;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        voices |= HasPendingEvents(context, voice) ? static_cast<uint16_t>(1 << voice) : 0;
    }
    return voices;
}

// Before a merge: the bar's checks, and which voices the open Pattern has notes of.
void EndBar(StatementWatch* watch, const CompileContext* context, const uint8_t* barEnd) {
    CheckKeyInBar(watch, context);
    if (!watch->ownRows) {
        return;
    }
    bool written = false;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        if (HasPendingEvents(context, voice)) {
            written = true;
            watch->patternVoices |= static_cast<uint16_t>(1 << voice);
        }
    }
    if (written) {
        CheckVoiceLengths(watch, context, barEnd);
        watch->lastBarVoices = WrittenVoices(context);
        watch->lastBarVoice = context->currentVoice;
        watch->barVoices |= watch->lastBarVoices;
    }
}

// The Instrument a voice plays is the one its Y left for the whole Pattern.
void NoteInstrumentsPlayed(StatementWatch* watch, const CompileContext* context) {
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        uint8_t letter = context->voiceInstrument[voice];
        const uint8_t* note = watch->patternFirstNote[voice];
        if (note != nullptr && watch->instrumentFirstNote[letter] == nullptr) {
            watch->instrumentFirstNote[letter] = note;
            watch->instrumentFirstVoice[letter] = static_cast<uint8_t>(voice);
        }
        watch->patternFirstNote[voice] = nullptr;
        if ((watch->carriedPending >> voice & 1) != 0) {
            watch->carriedInstrument[voice] = letter;
        }
    }
    watch->carriedPending = 0;
}

void EndPattern(StatementWatch* watch, const CompileContext* context, const uint8_t* end) {
    EndBar(watch, context, end);
    NoteInstrumentsPlayed(watch, context);
    watch->patternVoices = 0;
}

void RecordSettings(StatementWatch* watch, const CompileContext* context) {
    watch->tempo = context->openPattern.tempo;
    watch->stepsPerTick = context->openPattern.stepsPerTick;
    std::memcpy(watch->decayPeriod, context->openPattern.decayPeriod, sizeof(watch->decayPeriod));
    watch->voiceInstrument = context->voiceInstrument[context->currentVoice];
    std::memcpy(watch->instrument, context->instruments, sizeof(watch->instrument));
    std::memcpy(watch->keyAccidentals, context->keyAccidentals, sizeof(watch->keyAccidentals));
}

// = N J..T Y: a setting of the whole Pattern changed after notes of that Pattern.
void CheckLateSetting(const StatementWatch* watch, const CompileContext* context,
                      uint8_t symbol) {
    if (!watch->ownRows) {
        return;
    }
    const Pattern& open = context->openPattern;
    bool changed = false;
    bool notesBefore = OpenPatternHasNotes(context);
    if (symbol == '=') {
        changed = open.tempo != watch->tempo;
    } else if (symbol == 'N') {
        changed = open.stepsPerTick != watch->stepsPerTick;
    } else if (symbol == 'J') {
        changed = std::memcmp(open.decayPeriod, watch->decayPeriod, sizeof(watch->decayPeriod)) != 0;
    } else {
        uint8_t voice = context->currentVoice;
        changed = context->voiceInstrument[voice] != watch->voiceInstrument;
        notesBefore = HasPendingEvents(context, voice) || (watch->patternVoices >> voice & 1) != 0;
    }
    if (changed && notesBefore) {
        Warn(watch, CompileWarningKind::patternSettingLate, watch->statement,
             static_cast<int32_t>(OffsetOf(watch, context->readPosition)));
    }
}

// J x R|S: a letter defined again with another sound.
void CheckRedefinition(StatementWatch* watch, const CompileContext* context) {
    for (int32_t letter = 0; letter < instrumentCount; letter++) {
        const Instrument& now = context->instruments[letter];
        const Instrument& before = watch->instrument[letter];
        bool redefined = std::memcmp(&now, &before, sizeof(now)) != 0;
        if (!redefined) {
            continue;
        }
        if ((watch->definedInstruments >> letter & 1) != 0) {
            Warn(watch, CompileWarningKind::instrumentRedefined, watch->statement, letter);
        }
        watch->definedInstruments |= static_cast<uint16_t>(1 << letter);
    }
}

// M: what its mark takes besides a bar number (digits and one lower-case letter).
void CheckBarMark(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* mark = watch->statement + 1;
    const uint8_t* end = context->readPosition;
    while (mark < end && *mark >= '0' && *mark <= '9') {
        mark++;
    }
    if (mark < end && *mark >= 'a' && *mark <= 'z') {
        mark++;
    }
    for (; mark < end; mark++) {
        if (StartsStatement(*mark)) {
            Warn(watch, CompileWarningKind::barNumberSwallows, mark,
                 static_cast<int32_t>(OffsetOf(watch, watch->statement)));
            return;
        }
    }
}

// A statement with hex arguments followed at once by a degree, which becomes a note. The
// statement ends at readPosition, except for a ) that sent the reader back to its (.
void CheckRunOn(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* next = context->readPosition;
    if (*watch->statement == ')') {
        next = watch->statement + 1;
        while (IsInvisible(*next)) {
            next++;
        }
        next++;
    }
    if (next < context->textEnd && IsDegree(*next)) {
        Warn(watch, CompileWarningKind::argumentRunsOn, next,
             static_cast<int32_t>(OffsetOf(watch, watch->statement)));
    }
}

// /: a comment that ends at a tab or a byte above 0x7F, with more symbols after it on its line.
void CheckCommentEnd(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* end = context->readPosition;
    SourceText text{watch->textStart, static_cast<uint32_t>(context->textEnd - watch->textStart)};
    if (EndsLine(text, OffsetOf(watch, end))) {
        return;
    }
    for (const uint8_t* rest = end; rest < context->textEnd && *rest != lineFeed; rest++) {
        if (!IsInvisible(*rest) && *rest != ' ') {
            Warn(watch, CompileWarningKind::commentEndsEarly, end);
            return;
        }
    }
}

// ZZ: a letter of the map that follows an invisible byte, as at the start of the next line.
void CheckPanLetters(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* position = watch->statement + 1;
    while (IsInvisible(*position)) {
        position++;
    }
    if (FoldSymbol(*position) != 'Z') {
        return;
    }
    bool gap = false;
    for (position++; position < context->readPosition; position++) {
        if (IsInvisible(*position)) {
            gap = true;
        } else if (gap) {
            Warn(watch, CompileWarningKind::panLettersRunOn, position);
            return;
        }
    }
}

// P without a name, then a gap and two hex digits standing alone: a name meant, two notes read.
void CheckDetachedName(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* position = context->readPosition;
    if (position >= context->textEnd || IsMarkByte(*position)) {
        return;
    }
    while (position < context->textEnd && (*position == ' ' || IsInvisible(*position))) {
        position++;
    }
    if (position + 2 < context->textEnd && IsHexDigit(position[0]) && IsHexDigit(position[1]) &&
        (position[2] == ' ' || IsInvisible(position[2]))) {
        Warn(watch, CompileWarningKind::patternNameDetached, position);
    }
}

// A percussion sound with accidentals: they change nothing, or make the hit a rest.
void CheckPercussionAccidental(const StatementWatch* watch, const CompileContext* context,
                               uint8_t symbol) {
    if (context->noteMode != codePercussion || symbol == '$' || symbol == '+' || symbol == '-') {
        return;
    }
    const uint8_t* first = nullptr;
    int32_t sum = 0;
    for (const uint8_t* position = watch->statement + 1; position < context->readPosition;
         position++) {
        uint8_t byte = *position;
        if (byte == '#' || byte == '&' || byte == '%') {
            first = first == nullptr ? position : first;
            sum += byte == '#' ? 1 : byte == '&' ? -1 : 0;
        }
    }
    if (first != nullptr) {
        bool rest = sum == 0 || sum == 2 || sum == -2;
        Warn(watch, CompileWarningKind::percussionAccidental, first, rest ? 1 : 0);
    }
}

// A note in percussion mode in a voice that did not write the _ itself, after the first voice
// that played the mode: it is a trap only for a voice that plays melodies too or plays a
// harmonic Instrument, which the end of the score tells.
void WatchPercussion(StatementWatch* watch, const CompileContext* context, uint8_t code) {
    uint8_t voice = context->currentVoice;
    if (context->noteMode != codePercussion) {
        watch->melodicVoices |= static_cast<uint16_t>(1 << voice);
        return;
    }
    if ((code & codeKindMask) != codePercussion) {
        return; // a note counted with + or -, melodic in any mode
    }
    if (watch->percussionInRun || watch->percussionOwner < 0) {
        watch->percussionOwner = watch->percussionOwner < 0 ? voice : watch->percussionOwner;
        return;
    }
    if (watch->percussionOwner == voice || watch->carriedNote[voice] != nullptr) {
        return;
    }
    watch->carriedNote[voice] = watch->statement;
    watch->carriedMode[voice] = watch->percussionStatement;
    watch->carriedOwner[voice] = static_cast<uint8_t>(watch->percussionOwner);
    watch->carriedPending |= static_cast<uint16_t>(1 << voice);
}

// The first note of a bar before any V goes to voice 1, where the bar before wrote only others
// and no bar has written voice 1 yet: a score that writes voice 1 without its V does so on
// purpose.
void CheckVoiceAfterBarLine(StatementWatch* watch, const CompileContext* context) {
    if (watch->voiceChosen || watch->voiceResetWarned || watch->lastBarVoices == 0 ||
        (watch->barVoices >> context->currentVoice & 1) != 0) {
        return;
    }
    int32_t before = watch->lastBarVoice;
    if ((watch->lastBarVoices >> before & 1) == 0) {
        before = std::countr_zero(watch->lastBarVoices);
    }
    Warn(watch, CompileWarningKind::voiceAfterBarLine, watch->statement, context->currentVoice,
         before);
    watch->voiceResetWarned = true;
}

// A note with the code of the voice's event just before it sounds on as one note with it.
void CheckTie(const StatementWatch* watch, const CompileContext* context) {
    const VoiceList& list = context->voiceLists[context->currentVoice];
    int32_t at = watch->eventsBefore;
    if (!watch->sink->notes || at < 1 || at >= list.count) {
        return;
    }
    uint8_t code = list.events[at].code;
    bool continues = list.events[at - 1].code == code;
    bool runStarted = at >= 2 && list.events[at - 2].code == code;
    if ((code & codeKindMask) != codeRest && continues && !runStarted) {
        Warn(watch, CompileWarningKind::repeatedDegreeTies, watch->statement,
             context->currentVoice);
    }
}

void WatchNote(StatementWatch* watch, const CompileContext* context, uint8_t symbol) {
    const VoiceList& list = context->voiceLists[context->currentVoice];
    if (watch->ownRows && symbol != '$' && watch->eventsBefore < list.count) {
        uint8_t voice = context->currentVoice;
        if (watch->patternFirstNote[voice] == nullptr) {
            watch->patternFirstNote[voice] = watch->statement;
        }
        WatchPercussion(watch, context, list.events[watch->eventsBefore].code);
        CheckTie(watch, context);
    }
    if (watch->ownRows) {
        CheckVoiceAfterBarLine(watch, context);
    }
    if (!watch->durationSeen) {
        Warn(watch, CompileWarningKind::noDurationYet, watch->statement);
        watch->durationSeen = true;
    }
    if (!watch->ownRows && !watch->notesAfterRepeatWarned) {
        Warn(watch, CompileWarningKind::notesAfterRepeat, watch->statement,
             context->openPattern.refId);
        watch->notesAfterRepeatWarned = true;
    }
}

void WatchKey(StatementWatch* watch, const CompileContext* context) {
    if (std::memcmp(context->keyAccidentals, watch->keyAccidentals, sizeof(watch->keyAccidentals)) ==
        0) {
        return;
    }
    watch->keyStatement = watch->statement;
    watch->keyEnd = context->readPosition;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        watch->notesAtKey[voice] = NoteEvents(context, voice);
    }
}

// A directive's arguments read past a line feed: the next line's first symbols were meant as
// statements of their own. ZZ has a check of its own, and P and M stop at the line's end.
void CheckNextLineArgument(const StatementWatch* watch, const CompileContext* context) {
    const uint8_t* end = context->readPosition;
    if (*watch->statement == ')') {
        end = watch->statement + 1;
        while (IsInvisible(*end)) {
            end++;
        }
        end++;
    }
    for (const uint8_t* position = watch->statement + 1; position < end; position++) {
        if (*position != lineFeed) {
            continue;
        }
        while (position < end && IsInvisible(*position)) {
            position++;
        }
        if (position < end) {
            Warn(watch, CompileWarningKind::argumentOnNextLine, position,
                 static_cast<int32_t>(OffsetOf(watch, watch->statement)),
                 static_cast<int32_t>(OffsetOf(watch, end)));
        }
        return;
    }
}

// What some editors write first in a UTF-8 file.
constexpr uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool IsAboveAscii(uint8_t byte) {
    return byte > lastMarkByte;
}

// Each run of bytes above 0x7F from scannedTo up to end, which the reader passes over.
void CheckHighBytes(StatementWatch* watch, const uint8_t* end) {
    const uint8_t* position = watch->scannedTo;
    while (position < end) {
        if (!IsAboveAscii(*position)) {
            position++;
            continue;
        }
        const uint8_t* run = position;
        while (position < watch->fileEnd && IsAboveAscii(*position)) {
            position++;
        }
        Warn(watch, CompileWarningKind::bytesAboveAscii, run,
             static_cast<int32_t>(position - run));
    }
    watch->scannedTo = position > watch->scannedTo ? position : watch->scannedTo;
}

// A comment ends at the first byte it does not take; a run above 0x7F there ends it, and its
// own warning names that.
void SkipCommentEnd(StatementWatch* watch, const CompileContext* context) {
    const uint8_t* position = context->readPosition;
    while (position < watch->fileEnd && IsAboveAscii(*position)) {
        position++;
    }
    watch->scannedTo = position > watch->scannedTo ? position : watch->scannedTo;
}

bool MakesNoSound(const Instrument& instrument) {
    bool anyParameter = false;
    for (uint8_t parameter : instrument.params) {
        anyParameter = anyParameter || parameter != 0;
    }
    return instrument.volume == 0 || !anyParameter;
}

// At the end of the score, when the Instruments are as the whole Song plays them.
void CheckSilentInstruments(const StatementWatch* watch, const CompileContext* context) {
    for (int32_t letter = 0; letter < instrumentCount; letter++) {
        const uint8_t* note = watch->instrumentFirstNote[letter];
        if (note != nullptr && MakesNoSound(context->instruments[letter])) {
            Warn(watch, CompileWarningKind::instrumentSilent, note,
                 watch->instrumentFirstVoice[letter], letter,
                 (context->definedInstruments >> letter & 1) != 0 ? 1 : 0);
        }
    }
}

void CheckCarriedPercussion(const StatementWatch* watch, const CompileContext* context) {
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        const uint8_t* note = watch->carriedNote[voice];
        if (note == nullptr) {
            continue;
        }
        const Instrument& sound = context->instruments[watch->carriedInstrument[voice]];
        bool melodic = (watch->melodicVoices >> voice & 1) != 0;
        if (melodic || sound.kind == instrumentHarmonic) {
            Warn(watch, CompileWarningKind::percussionCarried, note, voice,
                 static_cast<int32_t>(OffsetOf(watch, watch->carriedMode[voice])),
                 watch->carriedOwner[voice]);
        }
    }
}

// After M, P and R the notes go to voice 1 again, in the mode as it stands.
void StartVoiceRun(StatementWatch* watch, bool newBar) {
    watch->voiceChosen = !newBar;
    watch->percussionInRun = false;
    if (newBar) {
        watch->voiceResetWarned = false;
    }
}

void WatchNewPattern(StatementWatch* watch, const CompileContext* context, bool repeated) {
    watch->ownRows = !repeated;
    watch->notesAfterRepeatWarned = false;
    uint8_t id = context->openPattern.id;
    if (!repeated && id != 0 && watch->firstNameOffset[id] == noOffset) {
        watch->firstNameOffset[id] = OffsetOf(watch, watch->statement);
    }
}

} // namespace

void StartWatch(StatementWatch* watch, const WarningSink* sink, const uint8_t* textStart,
                uint32_t textSize) {
    std::memset(watch, 0, sizeof(*watch));
    watch->sink = sink;
    watch->textStart = textStart;
    watch->fileEnd = textStart + textSize;
    watch->ownRows = true;
    watch->percussionOwner = -1;
    watch->scannedTo = textStart;
    if (textSize >= sizeof(byteOrderMark) && std::memcmp(textStart, byteOrderMark,
                                                        sizeof(byteOrderMark)) == 0) {
        watch->scannedTo += sizeof(byteOrderMark); // an editor's mark of UTF-8, not music
    }
    for (int32_t id = 0; id < patternNameCount; id++) {
        watch->firstNameOffset[id] = noOffset;
    }
}

void WatchBefore(StatementWatch* watch, const CompileContext* context, uint8_t symbol,
                 const uint8_t* start) {
    watch->replaying = watch->furthest != nullptr && start <= watch->furthest;
    if (!watch->replaying) {
        watch->furthest = start;
    }
    watch->statement = start;
    if (!watch->replaying) {
        CheckHighBytes(watch, start);
    }
    watch->eventsBefore = context->voiceLists[context->currentVoice].count;
    switch (symbol) {
    case 'M': EndBar(watch, context, start); return;
    case 'P': case 'R': EndPattern(watch, context, start); return;
    case '=': case 'N': case 'J': case 'K': case 'Y': RecordSettings(watch, context); return;
    case '(':
        if (context->repeatCount == repeatArmed) {
            Warn(watch, CompileWarningKind::repeatNested, start);
        }
        watch->repeatOpen = start;
        return;
    case ')':
        if (context->repeatCount == 0) {
            Warn(watch, CompileWarningKind::repeatUnopened, start);
        }
        return;
    default: return;
    }
}

// What every statement is checked for in the text it read: an argument from the next line,
// and bytes above 0x7F, which a comment ends at and everything else passes over.
void WatchStatementText(StatementWatch* watch, const CompileContext* context, uint8_t symbol) {
    if (symbol == '/') {
        SkipCommentEnd(watch, context);
        return;
    }
    if (watch->replaying) {
        return;
    }
    bool customMap = symbol == 'Z' && context->panPreset == customPanMap;
    if (std::strchr("=JKLNORUVYZ<>)", symbol) != nullptr && !customMap) {
        CheckNextLineArgument(watch, context);
    }
    CheckHighBytes(watch, context->readPosition);
}

// The voice and the mode the next notes take: V, M, P, R and _.
void WatchVoiceAndMode(StatementWatch* watch, uint8_t symbol) {
    switch (symbol) {
    case 'V': StartVoiceRun(watch, false); return;
    case 'M': case 'P': case 'R': StartVoiceRun(watch, true); return;
    case '_':
        watch->percussionStatement = watch->statement;
        watch->percussionOwner = -1;
        watch->percussionInRun = true;
        return;
    default: return;
    }
}

void WatchAfter(StatementWatch* watch, const CompileContext* context, uint8_t symbol) {
    WatchStatementText(watch, context, symbol);
    WatchVoiceAndMode(watch, symbol);
    switch (symbol) {
    case 'M': CheckBarMark(watch, context); return;
    case 'P':
        WatchNewPattern(watch, context, false);
        if (context->openPattern.id != 0) {
            CheckRunOn(watch, context);
        } else {
            CheckDetachedName(watch, context);
        }
        return;
    case 'R':
        WatchNewPattern(watch, context, true);
        CheckRunOn(watch, context);
        return;
    case '=': case 'N': case 'Y':
        CheckLateSetting(watch, context, symbol);
        if (symbol == '=') {
            CheckRunOn(watch, context);
        }
        return;
    case 'J':
        CheckLateSetting(watch, context, symbol);
        CheckRedefinition(watch, context);
        CheckRunOn(watch, context);
        return;
    case 'K': WatchKey(watch, context); return;
    case 'V': case 'L': case 'O': case '<': case '>': case 'U': case ')':
        CheckRunOn(watch, context);
        return;
    case 'Z':
        if (context->panPreset == customPanMap) {
            CheckPanLetters(watch, context);
        } else {
            CheckRunOn(watch, context);
        }
        return;
    case '/': CheckCommentEnd(watch, context); return;
    default: break;
    }
    if (IsDurationLetter(symbol)) {
        watch->durationSeen = true;
    } else if (IsNoteStatement(symbol)) {
        WatchNote(watch, context, symbol);
        CheckPercussionAccidental(watch, context, symbol);
    }
}

void WatchEnd(StatementWatch* watch, const CompileContext* context) {
    watch->replaying = false;
    CheckHighBytes(watch, context->textEnd);
    EndPattern(watch, context, watch->fileEnd);
    CheckSilentInstruments(watch, context);
    CheckCarriedPercussion(watch, context);
    if (context->repeatCount == repeatArmed) {
        Warn(watch, CompileWarningKind::repeatUnclosed, watch->repeatOpen);
    }
}

void CompleteFault(const StatementWatch* watch, CompileFault* fault, const uint8_t* textStart) {
    if (watch->statement == nullptr) {
        return;
    }
    fault->statementOffset = static_cast<uint32_t>(watch->statement - textStart);
    if (fault->kind != CompileErrorKind::patternNameTaken) {
        return;
    }
    const uint8_t* low = textStart + fault->offset;
    const uint8_t* high = low - 1;
    while (IsInvisible(*high)) {
        high--;
    }
    auto digit = [](uint8_t symbol) {
        uint8_t s = FoldSymbol(symbol);
        return s <= '9' ? s - '0' : s - 'A' + 10;
    };
    fault->firstNameOffset = watch->firstNameOffset[digit(*high) * 16 + digit(*low)];
}

} // namespace trv
