// The fixture of the row merging and Pattern tests, and Songs dumped as text.
#include "context_fixture.h"

#include <cstdio>
#include <cstring>

#include "score_helpers.h"

namespace trv {

namespace {

void AppendRowText(std::string* text, const Row& row) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "  %u", row.duration);
    *text += buffer;
    for (int32_t slot = 0; slot < slotCount; slot++) {
        // A slot with pitch 0 but a nonzero attack is still printed, as in s1=0/2, so a voice that
        // falls silent shows in the dump.
        if (row.pitch[slot] == 0 && row.attack[slot] == 0) {
            continue;
        }
        std::snprintf(buffer, sizeof(buffer), " s%d=%u/%u", slot, row.pitch[slot], row.attack[slot]);
        *text += buffer;
    }
    *text += "\n";
}

} // namespace

void PushEvent(CompileContext* context, int32_t voice, uint8_t duration, uint8_t code, uint8_t level) {
    VoiceList& list = context->voiceLists[voice];
    // Grows one event early, so a free place is left after the last event: with a capacity of 8,
    // the push at count 7 first doubles it to 16. Doubling needs a capacity above zero to start
    // from.
    if (list.count + 1 >= list.capacity) {
        list.capacity *= 2;
        uint32_t bytes = static_cast<uint32_t>(list.capacity) * sizeof(VoiceEvent);
        list.events = static_cast<VoiceEvent*>(Resize(context->arena, list.events, bytes, false));
    }
    // The fields run duration, level, code, while the parameters come as duration, code, level.
    list.events[list.count] = VoiceEvent{duration, level, code};
    list.count++;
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
    // The Pattern inside the context serves as the list's head and is not dumped; the Song's first
    // Pattern is its next.
    for (const Pattern* pattern = context->patterns.next; pattern != nullptr; pattern = pattern->next) {
        std::snprintf(buffer, sizeof(buffer), "pattern id=%02X ref=%02X tempo=%u steps=%u\n", pattern->id,
                      pattern->refId, pattern->tempo, pattern->stepsPerTick);
        text += buffer;
        int32_t count = 0;
        // The Rows come without a count: a Row of duration 0 ends them and is not dumped itself.
        while (pattern->rows[count].duration != 0) {
            count++;
        }
        text += DumpRows(pattern->rows, count);
    }
    return text;
}

void ArrangementTest::SetUp() {
    score = MakeScoreState();
    context = score.context;
    StartText(context, "");
}

void ArrangementTest::TearDown() {
    FreeScoreState(&score);
}

} // namespace trv
