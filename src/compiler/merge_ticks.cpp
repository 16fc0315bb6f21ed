// Row merging for the length: the Rows of a merge are the stretches between the ticks at which
// some voice starts an event or runs out of events, up to the end of its longest voice. Their
// count and ticks follow from those ticks alone, without a pitch: the ticks are marked as bits
// of a window, one window after another, so that a merge of any length needs no more room.
#include "compiler/handlers.h"
#include "compiler/length_tally.h"

namespace trv {

namespace {

constexpr uint64_t windowTicks = tickWindowWords * 64;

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
// end of the voice. Returns the last tick marked from base, or 0 for none.
uint64_t MarkVoice(TickVoices* voices, int32_t index, uint64_t base, uint64_t limit, uint64_t* bits) {
    const VoiceEvent* cursor = voices->cursor[index];
    uint64_t start = voices->start[index];
    uint64_t last = 0;
    while (start < limit) {
        last = start - base;
        bits[last >> 6] |= uint64_t{1} << (last & 63);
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

// Without a population count instruction in the processors the build allows.
int32_t CountBits(uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int32_t>((word * 0x0101010101010101u) >> 56);
}

// Set bits of the words up to and including `last`'s, below tick `end`, clearing the words.
int32_t TakeRows(uint64_t* bits, uint64_t last, uint64_t end) {
    int32_t rows = 0;
    for (uint64_t word = 0; word <= last >> 6; word++) {
        uint64_t below = end - word * 64;
        uint64_t keep = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
        rows += CountBits(bits[word] & keep);
        bits[word] = 0;
    }
    return rows;
}

} // namespace

// The ticks of a voice run out where its end marker starts; the merge ends with the voice that
// runs out last, and there no Row starts.
void MergeRowTicks(CompileContext* context) {
    context->currentVoice = 1;
    TickVoices voices;
    StartTicks(context, &voices);
    uint64_t* bits = context->tally->tickBits;
    uint64_t end = 0;
    for (uint64_t base = 0; voices.running > 0; base += windowTicks) {
        uint64_t limit = base + windowTicks;
        uint64_t last = 0;
        for (int32_t index = voices.running - 1; index >= 0; index--) {
            uint64_t marked = MarkVoice(&voices, index, base, limit, bits);
            last = marked > last ? marked : last;
            uint64_t start = voices.start[index];
            if (voices.cursor[index]->duration == endOfVoiceList && start < limit) {
                end = start > end ? start : end;
                voices.running--;
                voices.cursor[index] = voices.cursor[voices.running];
                voices.start[index] = voices.start[voices.running];
            }
        }
        uint64_t rowsEnd = voices.running > 0 ? windowTicks : end - base;
        KeepRows(context, TakeRows(bits, last, rowsEnd));
    }
    context->tally->openTicks += end;
}

} // namespace trv
