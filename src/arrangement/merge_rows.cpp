// Row merging: cuts the pending events of the 16 voices into Rows of the open Pattern,
// resolving each note code into a pitch index and each voice into its slot.
#include "arrangement/arrangement.h"

namespace {

constexpr int32_t diatonicSteps = 42;   // six octaves of seven letters
constexpr int32_t referenceIndex = 21;  // degree 0 of a voice without shift
constexpr int32_t highestPitch = 72;
constexpr uint8_t percussionBase = 73;
constexpr uint8_t restPitch = 0;
constexpr uint8_t perVoiceAccidentals = 0x01;
constexpr int32_t growthMargin = 4;

// Pitch index of each diatonic index: the major scale from pitch 1, one octave a line.
constexpr uint8_t diatonicToSemitone[diatonicSteps] = {
    1,  3,  5,  6,  8,  10, 12,
    13, 15, 17, 18, 20, 22, 24,
    25, 27, 29, 30, 32, 34, 36,
    37, 39, 41, 42, 44, 46, 48,
    49, 51, 53, 54, 56, 58, 60,
    61, 63, 65, 66, 68, 70, 72,
};

// Alteration a written accidental stores, by code kind >> 4 (kinds 1 to 5).
constexpr int8_t kindAlteration[8] = {0, 0, 1, 2, -1, -2, 0, 0};

int32_t FoldDiatonic(int32_t index) {
    if (index < 0) {
        return index + 7 * ((6 - index) / 7);
    }
    if (index >= diatonicSteps) {
        return index - 7 * ((index - 35) / 7);
    }
    return index;
}

int32_t FoldSemitone(int32_t pitch) {
    if (pitch <= 0) {
        return pitch + 12 * ((12 - pitch) / 12);
    }
    if (pitch > highestPitch) {
        return pitch - 12 * ((pitch - 61) / 12);
    }
    return pitch;
}

uint8_t ResolveMelodic(CompileContext* context, int32_t voice, uint8_t code) {
    int32_t degree = code & codeDegreeMask;
    if (code & codeDownward) {
        degree = -degree;
    } else if (degree == 0) {
        degree = 16;
    }
    int32_t index = FoldDiatonic(degree + context->voiceShift[voice] + referenceIndex);
    int32_t row = (context->options & perVoiceAccidentals) ? voice : 0;
    int8_t* memory = &context->runningAccidentals[row][index % accidentalLetters];
    uint8_t kind = code & codeKindMask;
    if (kind != 0) {
        *memory = kindAlteration[kind >> 4];
    }
    int32_t pitch = diatonicToSemitone[index] + context->transpose + *memory;
    return static_cast<uint8_t>(FoldSemitone(pitch));
}

uint8_t ResolvePitch(CompileContext* context, int32_t voice, uint8_t code) {
    uint8_t kind = code & codeKindMask;
    if (kind == codeRest) {
        return restPitch;
    }
    if (kind == codePercussion) {
        return static_cast<uint8_t>(percussionBase + (code & codeDegreeMask));
    }
    return ResolveMelodic(context, voice, code);
}

// Keeps the Row just written and grows rowBuffer while a few Rows of room remain.
void KeepRow(CompileContext* context) {
    context->rowCount++;
    if (context->rowCount < context->rowCapacity - growthMargin) {
        return;
    }
    bool ownRows = context->openPattern.rows == context->rowBuffer;
    context->rowCapacity += rowBufferGrowth;
    uint32_t bytes = static_cast<uint32_t>(context->rowCapacity) * sizeof(Row);
    context->rowBuffer = static_cast<Row*>(Resize(&context->arena, context->rowBuffer, bytes, false));
    if (ownRows) {
        context->openPattern.rows = context->rowBuffer;
    }
}

// Smallest duration at the read positions; 255 once every list is exhausted.
uint8_t ShortestPending(VoiceEvent* const* cursors) {
    uint8_t shortest = endOfVoiceList;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        uint8_t duration = cursors[voice]->duration;
        shortest = duration < shortest ? duration : shortest;
    }
    return shortest;
}

// Fills the Row at rowCount with d ticks of every voice, advancing the cursors.
void WriteRow(CompileContext* context, VoiceEvent** cursors, uint8_t ticks) {
    Row* row = &context->rowBuffer[context->rowCount];
    const PanMap& map = context->panMaps[context->panPreset];
    row->duration = ticks;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        VoiceEvent* event = cursors[voice];
        uint8_t code = codeRest;
        // An exhausted list rests at the voice's current level, as a written rest would.
        uint8_t level = context->voiceLevel[voice];
        if (event->duration != endOfVoiceList) {
            code = event->code;
            level = event->level;
            event->duration = static_cast<uint8_t>(event->duration - ticks);
            if (event->duration == 0) {
                cursors[voice] = event + 1;
            }
        }
        uint8_t pitch = ResolvePitch(context, voice, code);
        uint8_t slot = map.slot[voice];
        row->pitch[slot] = pitch;
        row->attack[slot] = pitch != context->lastPitch[voice] ? level : 0;
        context->lastPitch[voice] = pitch;
    }
}

} // namespace

void MergeRows(CompileContext* context) {
    context->currentVoice = 1;
    VoiceEvent* cursors[voiceCount];
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        VoiceList& list = context->voiceLists[voice];
        list.events[list.count].duration = endOfVoiceList;
        cursors[voice] = list.events;
    }
    for (;;) {
        uint8_t ticks = ShortestPending(cursors);
        if (ticks == endOfVoiceList) {
            break;
        }
        WriteRow(context, cursors, ticks);
        KeepRow(context);
    }
    for (VoiceList& list : context->voiceLists) {
        list.count = 0;
    }
}
