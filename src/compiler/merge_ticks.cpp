// Row merging for the length: the Rows of a merge are the stretches between the ticks at which
// some voice starts an event or runs out of events, up to the end of its longest voice. Their
// count and ticks follow from those ticks alone, without a pitch: the ticks are marked in a
// window, one window after another, so that a merge of any length needs no more room.
#include <cstring>

#include "compiler/handlers.h"
#include "compiler/length_tally.h"

namespace trv {

namespace {

constexpr uint64_t windowTicks = tickWindow;

// The voices that still have events to mark, each at the event that starts at its tick (ticks
// from the start of the merge), or at its end marker.
struct TickVoices {
    const VoiceEvent* cursor[voiceCount];
    uint64_t start[voiceCount];
    int32_t running;
};

// Takes the voices with events, emptying their lists.
void StartTicks(CompileContext* context, TickVoices* voices) {
    voices->running = 0;
    for (VoiceList& list : context->voiceLists) {
        if (list.count == 0) {
            continue;
        }
        list.events[list.count].duration = endOfVoiceList;
        voices->cursor[voices->running] = list.events;
        voices->start[voices->running] = 0;
        voices->running++;
        list.count = 0;
    }
}

// Marks the start of every event of voice `index` before limit; the end marker's start is the
// end of the voice. A mark is a byte of its own, so that marks do not wait for one another, and
// the ticks that no voice marked before are added to `rows` as they are marked: the window is
// then only cleared, not summed. Returns the last tick marked from base, or 0 for none.
uint64_t MarkVoice(TickVoices* voices, int32_t index, uint64_t base, uint64_t limit, uint8_t* marks,
                   int32_t* rows) {
    const VoiceEvent* cursor = voices->cursor[index];
    uint64_t start = voices->start[index];
    uint64_t last = 0;
    int32_t fresh = 0;
    while (start < limit) {
        last = start - base;
        fresh += marks[last] ^ 1;
        marks[last] = 1;
        if (cursor->duration == endOfVoiceList) {
            break;
        }
        start += cursor->duration;
        cursor++;
    }
    voices->cursor[index] = cursor;
    voices->start[index] = start;
    *rows += fresh;
    return last;
}

} // namespace

// The ticks of a voice run out where its end marker starts; the merge ends with the voice that
// runs out last, and there no Row starts: that tick, marked in the last window, is not a Row.
void MergeRowTicks(CompileContext* context) {
    context->currentVoice = 1;
    TickVoices voices;
    StartTicks(context, &voices);
    uint8_t* marks = context->tally->tickMarks;
    uint64_t end = 0;
    for (uint64_t base = 0; voices.running > 0; base += windowTicks) {
        uint64_t limit = base + windowTicks;
        uint64_t last = 0;
        int32_t rows = 0;
        for (int32_t index = voices.running - 1; index >= 0; index--) {
            uint64_t marked = MarkVoice(&voices, index, base, limit, marks, &rows);
            last = marked > last ? marked : last;
            uint64_t start = voices.start[index];
            if (voices.cursor[index]->duration == endOfVoiceList && start < limit) {
                end = start > end ? start : end;
                voices.running--;
                voices.cursor[index] = voices.cursor[voices.running];
                voices.start[index] = voices.start[voices.running];
            }
        }
        rows -= voices.running == 0 ? 1 : 0;
        std::memset(marks, 0, last + 1);
        KeepRows(context, rows);
    }
    context->tally->openTicks += end;
}

} // namespace trv
