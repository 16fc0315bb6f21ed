// Where each bar as written starts and ends: every M the text holds, read for the first time (a
// repeat's replay or an R plays a bar again without writing it), and a last bar without M that
// holds notes. A bar starts where its first event is first played and ends at its M. While
// compiling, both are noted by the Pattern and Row they fall at; once every Pattern has its
// tempo, the notes become frames.
#include <algorithm>

#include "compiler/handlers.h"

namespace trv {

namespace {

constexpr int64_t firstMarkCapacity = 64;

bool EventsPending(const CompileContext* context) {
    for (const VoiceList& list : context->voiceLists) {
        if (list.count != 0) {
            return true;
        }
    }
    return false;
}

// Past the furthest M read: text that a replay reads again stands at or before it.
bool PastLastBarLine(const CompileContext* context) {
    return context->readPosition > context->furthestBar;
}

// Rarely needed, so kept out of the bar line's path: twice the room, whose bytes a compile for
// the length does not need.
[[gnu::noinline]] void GrowMarks(CompileContext* context) {
    int64_t capacity = int64_t{context->barMarkCapacity} * 2;
    uint32_t bytes = ArrayBytes(capacity, sizeof(BarMark));
    void* marks = context->tally != nullptr
                      ? ResizeDiscarding(context->arena, context->barMarks, bytes)
                      : Resize(context->arena, context->barMarks, bytes, false);
    context->barMarks = static_cast<BarMark*>(marks);
    context->barMarkCapacity = static_cast<uint32_t>(capacity);
}

// Row row of the open Pattern. A compile for the length, which has no Rows to place the marks
// by, only counts them.
void KeepMark(CompileContext* context, int32_t row) {
    if (context->barMarkCount == context->barMarkCapacity) {
        GrowMarks(context);
    }
    if (context->tally == nullptr) {
        context->barMarks[context->barMarkCount] =
            BarMark{context->patternTail, static_cast<uint32_t>(row)};
    }
    context->barMarkCount++;
}

// Events written since the last bar line as written, and not merged yet: the next bar starts
// with them.
void StartBarAtEvents(CompileContext* context) {
    if (context->awaitingBar && EventsPending(context)) {
        KeepMark(context, context->rowCount);
        context->awaitingBar = false;
    }
}

// The frames of the marks that fall in one Pattern, which starts at patternStart, from `mark`
// on; returns the mark after them. The marks come in the order of their Rows, so the Rows are
// read once. Where the Pattern borrows Rows through R, whose own notes are not played, its marks
// stand at its end. *frames gets the Pattern's own frames.
uint32_t PlaceMarksOfPattern(const CompileContext* context, const Pattern* previous,
                             const Pattern* pattern, uint64_t patternStart, uint32_t mark,
                             uint32_t marks, uint64_t* placed, uint64_t* frames) {
    const Row* rows = pattern->rows;
    uint64_t tickFrames = TickFrames(pattern);
    bool borrowed = pattern->refId != 0;
    uint32_t index = 0;
    uint64_t ticks = 0;
    for (; mark < marks && context->barMarks[mark].previous == previous; mark++) {
        uint32_t row = borrowed ? UINT32_MAX : context->barMarks[mark].row;
        for (; index < row && rows[index].duration != 0; index++) {
            ticks += rows[index].duration;
        }
        placed[mark] = patternStart + ticks * tickFrames;
    }
    for (; rows[index].duration != 0; index++) {
        ticks += rows[index].duration;
    }
    *frames = ticks * tickFrames;
    return mark;
}

} // namespace

// A compile for the length notes the bars too, from the Rows it counts: both compiles make the
// same heap requests, so that running out of memory ends both at the same point.
void StartBarMarks(CompileContext* context) {
    uint32_t bytes = ArrayBytes(firstMarkCapacity, sizeof(BarMark));
    context->barMarks = static_cast<BarMark*>(Allocate(context->arena, bytes, false));
    context->barMarkCount = 0;
    context->barMarkCapacity = firstMarkCapacity;
    context->awaitingBar = true;
}

void NoteBarEventsAtClose(CompileContext* context) {
    if (PastLastBarLine(context)) {
        StartBarAtEvents(context);
    }
}

// A replay reads text written before; what is pending was written past the last bar line.
void NoteBarEventsAtReplay(CompileContext* context) {
    StartBarAtEvents(context);
}

// A merge adds Rows exactly when events were pending: a bar still to start starts at the first
// of them, or, with none, where its bar line stands.
void CloseBarLine(CompileContext* context, int32_t rowsBefore) {
    if (context->awaitingBar) {
        KeepMark(context, rowsBefore);
    }
    KeepMark(context, context->rowCount);
    context->awaitingBar = true;
}

// The marks come in the order of the Patterns they fall in, and of their Rows: a start and an
// end for each bar, the start alone for a last bar without M, which ends with the Song. Events
// after the last M that make no bar of their own (rests only, or notes a P closed) leave a
// start that no bar takes. A compile for the length has no Rows to place them by.
void PlaceBarStarts(CompileContext* context, Song* song) {
    uint32_t bars = std::min(song->barCount, (context->barMarkCount + 1) / 2);
    uint32_t marks = std::min(bars * 2, context->barMarkCount);
    song->barFrames = nullptr;
    uint32_t bytes = ArrayBytes(int64_t{bars} * 2, sizeof(uint64_t));
    uint64_t* frames = static_cast<uint64_t*>(Allocate(context->arena, bytes, false));
    if (context->tally != nullptr || bars == 0) {
        Release(context->arena, frames);
        Release(context->arena, context->barMarks);
        context->barMarks = nullptr;
        return;
    }
    const Pattern* previous = &context->patterns;
    uint64_t patternStart = 0;
    uint32_t mark = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr && mark < marks;
         pattern = pattern->next) {
        uint64_t patternFrames = 0;
        mark = PlaceMarksOfPattern(context, previous, pattern, patternStart, mark, marks, frames,
                                   &patternFrames);
        patternStart += patternFrames;
        previous = pattern;
    }
    if (marks % 2 != 0) {
        frames[marks] = song->frameCount;
    }
    song->barFrames = frames;
    Release(context->arena, context->barMarks);
    context->barMarks = nullptr;
}

} // namespace trv
