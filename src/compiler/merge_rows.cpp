// Row merging: cuts the pending events of the 16 voices into Rows of the open Pattern,
// resolving each note code into a pitch index and each voice into its slot.
#include "compiler/handlers.h"

#include <cstring>

namespace trv {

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

// Letter (C=0 .. B=6) of each diatonic index, which names its accidental memory.
constexpr uint8_t diatonicLetter[diatonicSteps] = {
    0, 1, 2, 3, 4, 5, 6,
    0, 1, 2, 3, 4, 5, 6,
    0, 1, 2, 3, 4, 5, 6,
    0, 1, 2, 3, 4, 5, 6,
    0, 1, 2, 3, 4, 5, 6,
    0, 1, 2, 3, 4, 5, 6,
};

// Alteration a written accidental stores, by code kind >> 4 (kinds 1 to 5).
constexpr int8_t kindAlteration[8] = {0, 0, 1, 2, -1, -2, 0, 0};

// What one merge needs of a voice that takes part in it, taken from the context once per merge
// so that the Row loop reads one small record per voice. The event under the cursor is decoded
// once, when the cursor reaches it, into the fields from `remaining` on.
struct MergeVoice {
    VoiceEvent* cursor;    // event at the read position, or the end marker
    int8_t* accidentals;   // the voice's row of runningAccidentals
    int32_t shift;         // voiceShift + the reference index
    uint8_t voice;
    uint8_t slot;          // slot of the voice in the PanMap in effect
    uint8_t restLevel;     // attack level of the rest for an exhausted list
    uint8_t lastPitch;
    uint8_t remaining;     // ticks left of the event; endOfVoiceList once the list is exhausted
    uint8_t level;         // attack level of the event
    int8_t alteration;     // what a written accidental stores, when `writesAccidental`
    bool writesAccidental; // the event names an accidental: it stores it in every Row it sounds in
    int8_t* memory;        // accidental memory of the event's letter; nullptr when not melodic
    int32_t pitch;         // melodic: the letter's pitch + transpose; otherwise the pitch itself
};

// Voices without events and with a silent last pitch give pitch 0 without an attack in every
// Row, so a merge visits only the others.
struct MergeVoices {
    MergeVoice live[voiceCount];
    int32_t liveCount;
    int32_t transpose;
};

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

// The parts of a melodic code that hold while the event sounds: its letter's pitch and memory.
// The memory itself is read in every Row, as another voice may change it meanwhile.
void DecodeMelodic(MergeVoice* voice, int32_t transpose, uint8_t code) {
    int32_t degree = code & codeDegreeMask;
    if (code & codeDownward) {
        degree = -degree;
    } else if (degree == 0) {
        degree = 16;
    }
    uint32_t index = static_cast<uint32_t>(FoldDiatonic(degree + voice->shift)); // 0..41
    voice->memory = &voice->accidentals[diatonicLetter[index]];
    uint8_t kind = code & codeKindMask;
    voice->writesAccidental = kind != 0;
    voice->alteration = kindAlteration[kind >> 4];
    voice->pitch = diatonicToSemitone[index] + transpose;
}

// Reads the event under the cursor; an exhausted list rests at the voice's current level, as
// a written rest would.
void DecodeEvent(MergeVoice* voice, int32_t transpose) {
    const VoiceEvent* event = voice->cursor;
    uint8_t code = event->code;
    voice->remaining = event->duration;
    voice->level = event->level;
    if (event->duration == endOfVoiceList) {
        code = codeRest;
        voice->level = voice->restLevel;
    }
    voice->memory = nullptr;
    uint8_t kind = code & codeKindMask;
    if (kind == codeRest) {
        voice->pitch = restPitch;
    } else if (kind == codePercussion) {
        voice->pitch = percussionBase + (code & codeDegreeMask);
    } else {
        DecodeMelodic(voice, transpose, code);
    }
}

// Pitch of the voice in the current Row. A written accidental is stored again in every Row it
// sounds in, so it wins over what another voice sharing the memory wrote meanwhile.
uint8_t SoundingPitch(const MergeVoice* voice) {
    if (voice->memory == nullptr) {
        return static_cast<uint8_t>(voice->pitch);
    }
    if (voice->writesAccidental) {
        *voice->memory = voice->alteration;
    }
    return static_cast<uint8_t>(FoldSemitone(voice->pitch + *voice->memory));
}

// A voice sounds in the Song once it merges a note into Rows of the Pattern's own; the notes
// written after an R are merged too, but into Rows that are dropped. A voice found sounding is
// not searched again.
void NoteSoundingVoice(CompileContext* context, int32_t voice, const VoiceList& list) {
    uint16_t bit = static_cast<uint16_t>(1u << voice);
    if ((context->soundingVoices & bit) == 0 && list.count > 0 &&
        context->openPattern.rows == context->rowBuffer && HoldsNote(list)) {
        context->soundingVoices = static_cast<uint16_t>(context->soundingVoices | bit);
    }
}

void StartMerge(CompileContext* context, MergeVoices* voices) {
    const uint8_t* slotOf = context->panMaps[context->panPreset].slot;
    bool perVoice = (context->options & perVoiceAccidentals) != 0;
    voices->liveCount = 0;
    voices->transpose = context->transpose;
    for (int32_t voice = 0; voice < voiceCount; voice++) {
        VoiceList& list = context->voiceLists[voice];
        if (list.count == 0 && context->lastPitch[voice] == restPitch) {
            continue;
        }
        NoteSoundingVoice(context, voice, list);
        list.events[list.count].duration = endOfVoiceList;
        MergeVoice& live = voices->live[voices->liveCount++];
        live.cursor = list.events;
        live.accidentals = context->runningAccidentals[perVoice ? voice : 0];
        live.shift = context->voiceShift[voice] + referenceIndex;
        live.voice = static_cast<uint8_t>(voice);
        live.slot = slotOf[voice];
        live.restLevel = context->voiceLevel[voice];
        live.lastPitch = context->lastPitch[voice];
        DecodeEvent(&live, voices->transpose);
    }
}

// Only the voices that took part hold events: the others' lists are empty already.
void FinishMerge(CompileContext* context, const MergeVoices* voices) {
    for (int32_t index = 0; index < voices->liveCount; index++) {
        const MergeVoice& live = voices->live[index];
        context->lastPitch[live.voice] = live.lastPitch;
        context->voiceLists[live.voice].count = 0;
    }
}

uint8_t Shorter(uint8_t ticks, uint8_t otherTicks) {
    return otherTicks < ticks ? otherTicks : ticks;
}

// Smallest duration at the read positions; 255 once every list is exhausted.
uint8_t ShortestPending(const MergeVoices* voices) {
    uint8_t shortest = endOfVoiceList;
    for (int32_t index = 0; index < voices->liveCount; index++) {
        shortest = Shorter(shortest, voices->live[index].remaining);
    }
    return shortest;
}

// Moves the voice on by the Row's ticks; the next event is decoded once this one has ended.
void AdvanceVoice(MergeVoice* voice, int32_t transpose, uint8_t ticks) {
    if (voice->remaining == endOfVoiceList) {
        return;
    }
    voice->remaining = static_cast<uint8_t>(voice->remaining - ticks);
    if (voice->remaining == 0) {
        voice->cursor++;
        DecodeEvent(voice, transpose);
    }
}

// Builds one Row of the given ticks from every voice, advancing the read positions; returns
// the ticks of the next Row, as ShortestPending would, found on the way.
uint8_t BuildRow(MergeVoices* voices, uint8_t ticks, Row* row) {
    row->duration = ticks;
    std::memset(row->pitch, restPitch, sizeof(row->pitch));
    std::memset(row->attack, 0, sizeof(row->attack));
    uint8_t nextTicks = endOfVoiceList;
    for (int32_t index = 0; index < voices->liveCount; index++) {
        MergeVoice* voice = &voices->live[index];
        uint8_t pitch = SoundingPitch(voice);
        row->pitch[voice->slot] = pitch;
        // Without a jump: whether a note starts follows no pattern the processor could learn.
        row->attack[voice->slot] = static_cast<uint8_t>(voice->level * (pitch != voice->lastPitch));
        voice->lastPitch = pitch;
        AdvanceVoice(voice, voices->transpose, ticks);
        nextTicks = Shorter(nextTicks, voice->remaining);
    }
    return nextTicks;
}

} // namespace

// Keeps the Rows just merged and grows rowBuffer while no more than a few Rows of room remain,
// rowBufferGrowth at a time: the growth points of a merge that keeps one Row at a time.
void KeepRows(CompileContext* context, int32_t count) {
    context->rowCount += count;
    while (context->rowCount >= context->rowCapacity - growthMargin) {
        GrowRowBuffer(context);
    }
}

// Rarely needed, so kept out of the Row loop. The Rows of a compile for the length are never
// written, so its heap need not copy them.
[[gnu::noinline]] void GrowRowBuffer(CompileContext* context) {
    bool ownRows = context->openPattern.rows == context->rowBuffer;
    int64_t capacity = int64_t{context->rowCapacity} + rowBufferGrowth;
    uint32_t bytes = ArrayBytes(capacity, sizeof(Row));
    void* rows = context->tally != nullptr
                     ? ResizeDiscarding(context->arena, context->rowBuffer, bytes)
                     : Resize(context->arena, context->rowBuffer, bytes, false);
    context->rowBuffer = static_cast<Row*>(rows);
    context->rowCapacity = static_cast<int32_t>(capacity);
    if (ownRows) {
        context->openPattern.rows = context->rowBuffer;
    }
}

// Runs once per bar and once per Row for every sounding voice: its helpers are compiled into
// one body.
[[gnu::flatten]] void MergeRows(CompileContext* context) {
    context->currentVoice = 1;
    MergeVoices voices;
    StartMerge(context, &voices);
    for (uint8_t ticks = ShortestPending(&voices); ticks != endOfVoiceList;) {
        ticks = BuildRow(&voices, ticks, &context->rowBuffer[context->rowCount]);
        KeepRows(context, 1);
    }
    FinishMerge(context, &voices);
}

} // namespace trv
