// Builds CompileContexts by hand for the arrangement tests, and dumps Songs as text.
#include "arrangement/context_fixture.h"

#include <cstdio>
#include <cstring>

#include "compiler/arena.h"

namespace {

// Builds a CompileContext without running the compiler, feeds it voice events or score text, and
// turns the finished Pattern list into text that tests can compare. InitTestContext must come
// first, because PushEvent and SetScoreText take their memory from the arena it sets up. TearDown
// gives that arena back in one go, so event lists, rows and text all end with the test.
constexpr int32_t startEvents = 64;
constexpr int32_t startRows = 256;

void AppendRowText(std::string* text, const Row& row) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "  %u", row.duration);
    *text += buffer;
    for (int32_t slot = 0; slot < slotCount; slot++) {
        // A slot is left out only when both values are zero, so an attack with pitch 0 still
        // shows, as in "s1=0/2".
        if (row.pitch[slot] == 0 && row.attack[slot] == 0) {
            continue;
        }
        std::snprintf(buffer, sizeof(buffer), " s%d=%u/%u", slot, row.pitch[slot], row.attack[slot]);
        *text += buffer;
    }
    *text += "\n";
}

} // namespace

void InitTestContext(CompileContext* context) {
    // Has to precede the rest: it clears the arena too, and leaves each list's count at 0 and
    // patterns.next null, so a fresh context dumps as an empty string.
    std::memset(context, 0, sizeof(*context));
    InitArena(&context->arena);
    context->waveLength = 16384;
    context->rowCapacity = startRows;
    context->rateMultiple = 4;
    context->phaseShift = 18;
    for (VoiceList& list : context->voiceLists) {
        uint32_t bytes = startEvents * sizeof(VoiceEvent);
        list.events = static_cast<VoiceEvent*>(Allocate(&context->arena, bytes, true));
        list.events[0].duration = endOfVoiceList;
        list.capacity = startEvents;
    }
    // The list's head node lies inside the context and is no Pattern of the Song, which is why
    // DumpSong starts at its next.
    context->patternTail = &context->patterns;
    context->rowBuffer = static_cast<Row*>(Allocate(&context->arena, startRows * sizeof(Row), false));
    context->openPattern.rows = context->rowBuffer;
    context->openPattern.stepsPerTick = 2;
    context->openPattern.tempo = 96;
    std::memset(context->voiceInstrument, 3, sizeof(context->voiceInstrument));
    std::memset(context->voiceLevel, 2, sizeof(context->voiceLevel));
    std::memcpy(context->instruments, defaultInstruments, sizeof(context->instruments));
    std::memcpy(context->panMaps, panMapPresets, sizeof(panMapPresets));
    context->panMaps[customPanMap] = identityPanMap;
    context->noteLength = 1;
    context->currentVoice = 1;
    SetScoreText(context, "");
}

void PushEvent(CompileContext* context, int32_t voice, uint8_t duration, uint8_t code, uint8_t level) {
    VoiceList& list = context->voiceLists[voice];
    // Grows one event early, so that a free entry remains behind the last one: with capacity 64,
    // the push at count 63 doubles it to 128.
    if (list.count + 1 >= list.capacity) {
        list.capacity *= 2;
        uint32_t bytes = static_cast<uint32_t>(list.capacity) * sizeof(VoiceEvent);
        list.events = static_cast<VoiceEvent*>(Resize(&context->arena, list.events, bytes, false));
    }
    list.events[list.count] = VoiceEvent{duration, level, code};
    list.count++;
}

void SetScoreText(CompileContext* context, const char* text) {
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint8_t* buffer = static_cast<uint8_t*>(Allocate(&context->arena, length + 4, false));
    std::memcpy(buffer, text, length);
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    // For "Q1", CR, LF and NUL land at offsets 2, 3 and 4, and textEnd points at the NUL.
    buffer[length + 2] = 0;
    context->textStart = buffer;
    context->textEnd = buffer + length + 2;
    context->readPosition = buffer;
    context->unreadPosition = buffer;
    context->repeatStart = buffer;
}

std::string DumpRows(const Row* rows, int32_t count) {
    std::string text;
    for (int32_t index = 0; index < count; index++) {
        AppendRowText(&text, rows[index]);
    }
    return text;
}

std::string DumpSong(const CompileContext* context) {
    std::string text;
    char buffer[80];
    for (const Pattern* pattern = context->patterns.next; pattern != nullptr; pattern = pattern->next) {
        std::snprintf(buffer, sizeof(buffer), "pattern id=%02X ref=%02X tempo=%u steps=%u\n", pattern->id,
                      pattern->refId, pattern->tempo, pattern->stepsPerTick);
        text += buffer;
        int32_t count = 0;
        // A row of duration 0 ends a Pattern's rows and is not dumped; without one this loop would
        // run past the array.
        while (pattern->rows[count].duration != 0) {
            count++;
        }
        text += DumpRows(pattern->rows, count);
    }
    return text;
}

void ArrangementTest::TearDown() {
    ReleaseAll(&context->arena);
}
