// The start values of a compilation: every setting, list and table of the CompileContext as
// the first symbol of a score finds them.
#include <cstring>

#include "compiler/handlers.h"
#include "compiler/start_tables.h"

namespace trv {

namespace {

// An Instrument index counted from A = 0, the form ReadInstrumentChoice stores, so 3 is what YD
// would set.
constexpr uint8_t startInstrument = 3; // D
// A level index as ReadLevel stores it, not the digit written after L: levelTable gives 2 for LF,
// the loudest, and 62 for L0.
constexpr uint8_t startLevel = 2;
constexpr uint8_t startStepsPerTick = 2;
constexpr uint8_t startTempo = 96;

void InitVoiceLists(CompileContext* context) {
    for (VoiceList& list : context->voiceLists) {
        uint32_t bytes = ArrayBytes(initialEventCapacity, sizeof(VoiceEvent));
        list.events = static_cast<VoiceEvent*>(Allocate(context->arena, bytes, true));
        // An empty list still carries its end marker, which is why capacity has to stay at least
        // one above count.
        list.events[0].duration = endOfVoiceList;
        list.count = 0;
        list.capacity = initialEventCapacity;
    }
}

void InitPatterns(CompileContext* context) {
    std::memset(&context->patterns, 0, sizeof(context->patterns));
    // The tail points at the list head inside the context itself, so a context copied after this
    // would still link its Patterns into the old one.
    context->patternTail = &context->patterns;
    uint32_t bytes = ArrayBytes(initialRowCapacity, sizeof(Row));
    context->rowBuffer = static_cast<Row*>(Allocate(context->arena, bytes, false));
    Pattern& open = context->openPattern;
    std::memset(&open, 0, sizeof(open));
    open.rows = context->rowBuffer;
    open.stepsPerTick = startStepsPerTick;
    open.tempo = startTempo;
}

void InitVoiceSettings(CompileContext* context) {
    std::memset(context->voiceInstrument, startInstrument, sizeof(context->voiceInstrument));
    std::memset(context->voiceLevel, startLevel, sizeof(context->voiceLevel));
    std::memset(context->voiceShift, 0, sizeof(context->voiceShift));
    std::memset(context->lastPitch, 0, sizeof(context->lastPitch));
    std::memcpy(context->instruments, defaultInstruments, sizeof(context->instruments));
    // This copy is only as long as the presets table, so the custom map gets its own start value
    // below.
    std::memcpy(context->panMaps, panMapPresets, sizeof(panMapPresets));
    context->panMaps[customPanMap] = identityPanMap;
    std::memset(context->keyAccidentals, 0, sizeof(context->keyAccidentals));
    std::memset(context->runningAccidentals, 0, sizeof(context->runningAccidentals));
}

} // namespace

// The caller sets textStart and arena first: the read positions, repeatStart and furthestBar are
// copied from the one, and the event lists and rowBuffer are allocated from the other.
void InitCompileContext(CompileContext* context) {
    context->rowCount = 0;
    context->rowCapacity = initialRowCapacity;
    context->repeatCount = 0;
    context->unreadPosition = context->textStart;
    context->readPosition = context->textStart;
    context->repeatStart = context->textStart;
    InitVoiceLists(context);
    InitPatterns(context);
    InitVoiceSettings(context);
    context->noteMode = codePlain;
    context->noteLength = 1;
    context->panPreset = 0;
    context->options = 0;
    context->currentVoice = 1;
    context->transpose = 0;
    context->decayFlag = 0;
    context->definedInstruments = 0;
    context->soundingVoices = 0;
    context->barCount = 0;
    context->furthestBar = context->textStart;
    StartBarMarks(context);
}

} // namespace trv
