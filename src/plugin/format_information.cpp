// Describing a Song to a listener: what the dialog shows is read from the compiled Song alone.
#include "plugin/format_information.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin/lengths.h"

namespace trv {

namespace {

constexpr int32_t ticksPerQuarter = ticksPerWhole / 4;
constexpr int64_t framesPerMinute = static_cast<int64_t>(sampleRate) * 60;
constexpr int32_t msPerSecond = 1000;
constexpr int32_t secondsPerMinute = 60;
constexpr int32_t minutesPerHour = 60;

// Appends to a text of formatInformationCapacity bytes; what does not fit is cut.
void Append(char* text, const char* format, ...) {
    size_t used = std::strlen(text);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, formatInformationCapacity - used, format, arguments);
    va_end(arguments);
}

// h:mm:ss.mmm, or m:ss.mmm under an hour.
void AppendLength(char* text, int32_t ms) {
    int32_t seconds = ms / msPerSecond;
    int32_t minutes = seconds / secondsPerMinute;
    int32_t hours = minutes / minutesPerHour;
    if (hours > 0) {
        Append(text, "Length: %d:%02d:%02d.%03d\n", hours, minutes % minutesPerHour,
               seconds % secondsPerMinute, ms % msPerSecond);
    } else {
        Append(text, "Length: %d:%02d.%03d\n", minutes, seconds % secondsPerMinute,
               ms % msPerSecond);
    }
}

// Quarter notes a minute, to the nearest whole: a quarter lasts 48 ticks of stepsPerTick steps.
int32_t QuartersPerMinute(const Pattern* pattern) {
    int64_t quarterFrames = static_cast<int64_t>(ticksPerQuarter) * pattern->stepsPerTick *
                            StepFrames(pattern->tempo);
    return static_cast<int32_t>((framesPerMinute + quarterFrames / 2) / quarterFrames);
}

// A slot sounds when some Row starts a note on it: an attack on a pitch that is not a rest.
uint32_t SoundingSlots(const Pattern* pattern) {
    uint32_t slots = 0;
    for (const Row* row = pattern->rows; row->duration != 0; ++row) {
        for (int32_t j = 0; j < slotCount; ++j) {
            if (row->attack[j] != 0 && row->pitch[j] != 0) {
                slots |= 1u << j;
            }
        }
    }
    return slots;
}

void AppendInstruments(char* text, uint16_t defined) {
    if (defined == 0) {
        Append(text, "Instruments defined: none, the default sounds play\n");
        return;
    }
    Append(text, "Instruments defined:");
    for (int32_t i = 0; i < instrumentCount; ++i) {
        if ((defined >> i & 1) != 0) {
            Append(text, " %c", 'A' + i);
        }
    }
    Append(text, "\n");
}

} // namespace

void DescribeSong(const Song* song, char* text) {
    text[0] = '\0';
    int32_t patterns = 0;
    uint32_t slots = 0;
    int32_t slowest = INT32_MAX;
    int32_t fastest = 0;
    for (const Pattern* pattern = song->patterns; pattern != nullptr; pattern = pattern->next) {
        ++patterns;
        slots |= SoundingSlots(pattern);
        int32_t tempo = QuartersPerMinute(pattern);
        slowest = tempo < slowest ? tempo : slowest;
        fastest = tempo > fastest ? tempo : fastest;
    }
    AppendLength(text, LengthInMilliseconds(song->frameCount * bytesPerFrame));
    Append(text, "Voices that sound: %d of %d\n", std::popcount(slots), voiceCount);
    Append(text, "Patterns: %d\n", patterns);
    Append(text, "Bars: %u\n", static_cast<unsigned>(song->barCount));
    if (patterns == 0) {
        Append(text, "Tempo: none\n");
    } else if (slowest == fastest) {
        Append(text, "Tempo: %d quarter notes a minute\n", slowest);
    } else {
        Append(text, "Tempo: %d to %d quarter notes a minute\n", slowest, fastest);
    }
    AppendInstruments(text, song->definedInstruments);
}

void DescribeFailedScore(const char* fault, char* text) {
    text[0] = '\0';
    Append(text, "This score does not compile, so it cannot be played.\n");
    if (fault[0] != '\0') {
        Append(text, "Its first fault is at %s\n", fault);
    }
}

void DescribeSilentScore(char* text) {
    text[0] = '\0';
    Append(text, "This score compiles, but it has nothing to play.\n");
}

} // namespace trv
