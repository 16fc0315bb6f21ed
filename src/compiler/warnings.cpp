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
    }
}

void EndPattern(StatementWatch* watch, const CompileContext* context, const uint8_t* end) {
    EndBar(watch, context, end);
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

void WatchNote(StatementWatch* watch, const CompileContext* context) {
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

void WatchAfter(StatementWatch* watch, const CompileContext* context, uint8_t symbol) {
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
        WatchNote(watch, context);
        CheckPercussionAccidental(watch, context, symbol);
    }
}

void WatchEnd(StatementWatch* watch, const CompileContext* context) {
    watch->replaying = false;
    EndPattern(watch, context, watch->fileEnd);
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
