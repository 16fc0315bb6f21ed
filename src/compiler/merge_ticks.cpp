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
static_assert(tickWindow % 8 == 0 && tickWindow / 8 <= 255, "a window's words of marks sum bytewise");

// The voices that still have events to mark, each at the event that starts at its tick (ticks
// from the start of the merge), or at its end marker.
struct TickVoices {
    const VoiceEvent* cursor[voiceCount];
    uint64_t start[voiceCount];
    int32_t running;
};

// Takes the voices with events, emptying their lists; without a jump on whether a voice has
// any, which follows no pattern the processor could learn. An empty list takes the end marker
// in the entry that its next event overwrites.
void StartTicks(CompileContext* context, TickVoices* voices) {
    voices->running = 0;
    for (VoiceList& list : context->voiceLists) {
        list.events[list.count].duration = endOfVoiceList;
        voices->cursor[voices->running] = list.events;
        voices->start[voices->running] = 0;
        voices->running += list.count != 0 ? 1 : 0;
        list.count = 0;
    }
}

// Marks the start of every event of voice `index` before limit; the end marker's start is the
// end of the voice. A mark is a byte of its own, so that marks do not wait for one another.
// Returns the last tick marked from base, or 0 for none.
uint64_t MarkVoice(TickVoices* voices, int32_t index, uint64_t base, uint64_t limit, uint8_t* marks) {
    const VoiceEvent* cursor = voices->cursor[index];
    uint64_t start = voices->start[index];
    uint64_t last = 0;
    while (start < limit) {
        last = start - base;
        marks[last] = 1;
        if (cursor->duration == endOfVoiceList) {
            break;
        }
        start += cursor->duration;
        cursor++;
    }
    voices->cursor[index] = cursor;
    voices->start[index] = start;
    return last;
}

// The sum of the eight bytes.
int32_t SumOfBytes(uint64_t lanes) {
    lanes = (lanes & 0x00FF00FF00FF00FFu) + ((lanes >> 8) & 0x00FF00FF00FF00FFu);
    return static_cast<int32_t>((lanes * 0x0001000100010001u) >> 48);
}

// The marks up to `last`, cleared as they are counted: the window's words of eight marks are
// summed lane by lane, which no byte of the sum can overflow.
int32_t TakeRows(uint8_t* marks, uint64_t last) {
    uint64_t bytes = (last / 8 + 1) * 8;
    uint64_t lanes = 0;
    for (uint64_t offset = 0; offset < bytes; offset += 8) {
        uint64_t eight = 0;
        std::memcpy(&eight, marks + offset, sizeof(eight));
        lanes += eight;
    }
    std::memset(marks, 0, bytes);
    return SumOfBytes(lanes);
}

} // namespace

// The ticks of a voice run out where its end marker starts; the merge ends with the voice that
// runs out last, and there no Row starts.
void MergeRowTicks(CompileContext* context) {
    context->currentVoice = 1;
    TickVoices voices;
    StartTicks(context, &voices);
    uint8_t* marks = context->tally->tickMarks;
    uint64_t end = 0;
    for (uint64_t base = 0; voices.running > 0; base += windowTicks) {
        uint64_t limit = base + windowTicks;
        uint64_t last = 0;
        for (int32_t index = voices.running - 1; index >= 0; index--) {
            uint64_t marked = MarkVoice(&voices, index, base, limit, marks);
            last = marked > last ? marked : last;
            uint64_t start = voices.start[index];
            if (voices.cursor[index]->duration == endOfVoiceList && start < limit) {
                end = start > end ? start : end;
                voices.running--;
                voices.cursor[index] = voices.cursor[voices.running];
                voices.start[index] = voices.start[voices.running];
            }
        }
        if (voices.running == 0) {
            marks[end - base] = 0;
        }
        KeepRows(context, TakeRows(marks, last));
    }
    context->tally->openTicks += end;
}

} // namespace trv
