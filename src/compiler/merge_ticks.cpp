// Row merging for the length: the Rows of a merge are the stretches between the ticks at which
// some voice starts an event or runs out of events, up to the end of its longest voice. Their
// count and ticks follow from those ticks alone, without a pitch: the ticks are marked as bits
// of a window, one window after another, so that a merge of any length needs no more room.
#include <cstring>

#include "compiler/handlers.h"
#include "compiler/length_tally.h"

namespace trv {

namespace {

constexpr int32_t windowWords = 64;
constexpr uint64_t windowTicks = windowWords * 64;

struct TickVoice {
    const VoiceEvent* cursor; // event that starts at `start`, or the end marker
    uint64_t start;           // ticks from the start of the merge
};

// The voices with events, their lists emptied; returns their number.
int32_t StartTicks(CompileContext* context, TickVoice* voices) {
    int32_t count = 0;
    for (VoiceList& list : context->voiceLists) {
        if (list.count == 0) {
            continue;
        }
        list.events[list.count].duration = endOfVoiceList;
        voices[count++] = TickVoice{list.events, 0};
        list.count = 0;
    }
    return count;
}

// Marks the start of every event of the voice before limit; the end marker's start is the end
// of the voice. Returns the last tick marked, or 0 for none.
uint64_t MarkVoice(TickVoice* voice, uint64_t base, uint64_t limit, uint64_t* bits) {
    uint64_t last = 0;
    while (voice->start < limit) {
        last = voice->start - base;
        bits[last >> 6] |= uint64_t{1} << (last & 63);
        uint8_t duration = voice->cursor->duration;
        if (duration == endOfVoiceList) {
            break;
        }
        voice->start += duration;
        voice->cursor++;
    }
    return last;
}

// Set bits of the words up to and including `last`'s, below tick `end`, clearing the words.
int32_t TakeRows(uint64_t* bits, uint64_t last, uint64_t end) {
    int32_t rows = 0;
    for (uint64_t word = 0; word <= last >> 6; word++) {
        uint64_t below = end - word * 64;
        uint64_t keep = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
        rows += __builtin_popcountll(bits[word] & keep);
        bits[word] = 0;
    }
    return rows;
}

} // namespace

// The ticks of a voice run out where its end marker starts; the merge ends with the voice that
// runs out last, and there no Row starts.
void MergeRowTicks(CompileContext* context) {
    context->currentVoice = 1;
    TickVoice voices[voiceCount];
    int32_t running = StartTicks(context, voices);
    uint64_t bits[windowWords] = {};
    uint64_t end = 0;
    for (uint64_t base = 0; running > 0; base += windowTicks) {
        uint64_t last = 0;
        for (int32_t index = running - 1; index >= 0; index--) {
            TickVoice* voice = &voices[index];
            uint64_t marked = MarkVoice(voice, base, base + windowTicks, bits);
            last = marked > last ? marked : last;
            if (voice->cursor->duration == endOfVoiceList && voice->start < base + windowTicks) {
                end = voice->start > end ? voice->start : end;
                *voice = voices[--running];
            }
        }
        uint64_t rowsEnd = running > 0 ? windowTicks : end - base;
        KeepRows(context, TakeRows(bits, last, rowsEnd));
    }
    context->tally->openTicks += end;
}

} // namespace trv
