// Summing a compiled Song up: the counts its compile kept, those read off its Patterns, and
// the text that shows them.
#include "compiler/song_summary.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

namespace trv {

namespace {

// Turns a compiled Song into counts and text. One walk over the Pattern list finds the tempo range
// and the number of defined Patterns, and the other figures come from fields of the Song. The text
// goes out piece by piece through a TextWriter, which begins at length 0, keeps counting once its
// room is used up and is closed with Terminate. The returned length can therefore exceed the
// capacity, which tells a caller how much room the whole text needs.
constexpr int64_t ticksPerQuarter = ticksPerWhole / 4;
constexpr uint64_t framesPerMinute = uint64_t{sampleRate} * 60;
constexpr uint64_t msPerSecond = 1000;
constexpr uint64_t secondsPerMinute = 60;
constexpr uint64_t minutesPerHour = 60;

// Quarter notes a minute, to the nearest whole: a quarter lasts 48 ticks of stepsPerTick steps.
uint32_t QuartersPerMinute(const Pattern* pattern) {
    // This becomes the divisor below, so neither stepsPerTick nor the frames of a step may be 0.
    uint64_t quarterFrames =
        static_cast<uint64_t>(ticksPerQuarter * pattern->stepsPerTick * StepFrames(pattern->tempo));
    // Adding half the divisor rounds to nearest, halves upward: 1000 frames a minute over quarters
    // of 400 gives (1000 + 200) / 400 = 3 where plain division gives 2.
    return static_cast<uint32_t>((framesPerMinute + quarterFrames / 2) / quarterFrames);
}

// A Pattern the score defines: it plays Rows of its own, and they last.
bool IsDefinedPattern(const Pattern* pattern) {
    // A first Row of duration 0 is the terminator, so such a Pattern has no Rows to play; a
    // nonzero refId marks one that R opened.
    return pattern->refId == 0 && pattern->rows[0].duration != 0;
}

// Appends to text while room is left and counts what it would have written.
struct TextWriter {
    char* text;
    size_t capacity;
    // Length of the whole text so far, not of what was stored, so it may pass capacity.
    size_t length;
};

[[gnu::format(printf, 2, 3)]] void Write(TextWriter* writer, const char* format, ...) {
    // The comparison keeps the unsigned subtraction from wrapping once length has passed capacity;
    // with no room, vsnprintf gets a null pointer and size 0 and just counts.
    size_t room = writer->length < writer->capacity ? writer->capacity - writer->length : 0;
    char* at = room > 0 ? writer->text + writer->length : nullptr;
    std::va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(at, room, format, arguments);
    va_end(arguments);
    // A negative result is a formatting error and adds nothing to the length.
    writer->length += written > 0 ? static_cast<size_t>(written) : 0;
}

void WriteLength(TextWriter* writer, uint64_t frames) {
    // Multiplying before dividing keeps the milliseconds. A result of 3725042 ms makes 3725
    // seconds, 62 minutes and 1 hour, printed as 1:02:05.042.
    uint64_t ms = frames * msPerSecond / sampleRate;
    uint64_t seconds = ms / msPerSecond;
    uint64_t minutes = seconds / secondsPerMinute;
    uint64_t hours = minutes / minutesPerHour;
    auto u = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    if (hours > 0) {
        Write(writer, "%llu:%02llu:%02llu.%03llu", u(hours), u(minutes % minutesPerHour),
              u(seconds % secondsPerMinute), u(ms % msPerSecond));
    } else {
        Write(writer, "%llu:%02llu.%03llu", u(minutes), u(seconds % secondsPerMinute),
              u(ms % msPerSecond));
    }
}

void WriteInstruments(TextWriter* writer, uint16_t defined) {
    if (defined == 0) {
        Write(writer, "Instruments defined: none, the default sounds play\n");
        return;
    }
    Write(writer, "Instruments defined:");
    for (int32_t i = 0; i < instrumentCount; ++i) {
        // The shift binds tighter than the mask, so this tests bit i: a value of 5 lists A and C.
        if ((defined >> i & 1) != 0) {
            Write(writer, " %c", 'A' + i);
        }
    }
    Write(writer, "\n");
}

void WriteTempo(TextWriter* writer, const SongSummary& summary) {
    if (summary.tempoFastest == 0) {
        Write(writer, "Tempo: none\n");
    } else if (summary.tempoSlowest == summary.tempoFastest) {
        Write(writer, "Tempo: %u quarter notes a minute\n", summary.tempoSlowest);
    } else {
        Write(writer, "Tempo: %u to %u quarter notes a minute\n", summary.tempoSlowest,
              summary.tempoFastest);
    }
}

void Terminate(TextWriter* writer) {
    if (writer->capacity > 0 && writer->length >= writer->capacity) {
        writer->text[writer->capacity - 1] = '\0';
    }
}

} // namespace

SongSummary SummarizeSong(const Song* song) {
    SongSummary summary{};
    summary.voices = static_cast<uint32_t>(std::popcount(song->soundingVoices));
    summary.bars = song->barCount;
    summary.instruments = song->definedInstruments;
    summary.tempoSlowest = UINT32_MAX;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        // A Pattern that lasts no time must not widen the tempo range.
        if (pattern->rows[0].duration == 0) {
            continue;
        }
        // A Pattern opened by R is not counted here, yet its tempo below is, as it may differ from
        // that of the Pattern it repeats.
        summary.patterns += IsDefinedPattern(pattern) ? 1 : 0;
        uint32_t tempo = QuartersPerMinute(pattern);
        summary.tempoSlowest = tempo < summary.tempoSlowest ? tempo : summary.tempoSlowest;
        summary.tempoFastest = tempo > summary.tempoFastest ? tempo : summary.tempoFastest;
    }
    // No Pattern lasted, so the UINT32_MAX that seeded the minimum must not reach the caller.
    if (summary.tempoFastest == 0) {
        summary.tempoSlowest = 0;
    }
    return summary;
}

size_t DescribeSong(const Song* song, char* text, size_t capacity) {
    TextWriter writer{text, capacity, 0};
    SongSummary summary = SummarizeSong(song);
    Write(&writer, "Length: ");
    WriteLength(&writer, song->frameCount);
    Write(&writer, "\nVoices that sound: %u of %d\n", summary.voices, voiceCount);
    Write(&writer, "Patterns defined: %u\n", summary.patterns);
    Write(&writer, "Bars as written: %u\n", summary.bars);
    WriteTempo(&writer, summary);
    WriteInstruments(&writer, summary.instruments);
    Terminate(&writer);
    return writer.length;
}

size_t FormatLength(uint64_t frames, char* text, size_t capacity) {
    TextWriter writer{text, capacity, 0};
    WriteLength(&writer, frames);
    Terminate(&writer);
    return writer.length;
}

} // namespace trv
