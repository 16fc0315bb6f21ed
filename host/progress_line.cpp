// The progress line of a render on a terminal: the score, percent, position and length, speed
// in multiples of real time and the time left, redrawn a few times a second on standard error
// and cleared at the end. Renders shorter than half a second never show one.
#include <cinttypes>

#include "audio_file.h"

using Clock = std::chrono::steady_clock;

constexpr auto firstDrawAfter = std::chrono::milliseconds(500);
constexpr auto redrawEvery = std::chrono::milliseconds(250);
// The line stays within a terminal of 80 columns, so that redrawing it never wraps.
constexpr size_t lineColumns = 79;
constexpr char clearToEnd[] = "\033[K";
constexpr uint64_t secondsPerMinute = 60;
constexpr uint64_t secondsPerHour = 3600;

void StartProgress(ProgressLine* line, uint64_t totalFrames) {
    line->totalFrames = totalFrames;
    line->start = Clock::now();
    line->drawn = line->start;
    line->visible = false;
}

// M:SS, or H:MM:SS from an hour on.
static std::string TimeText(uint64_t seconds) {
    char text[32];
    if (seconds >= secondsPerHour) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64,
                      seconds / secondsPerHour, seconds / secondsPerMinute % secondsPerMinute,
                      seconds % secondsPerMinute);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / secondsPerMinute,
                      seconds % secondsPerMinute);
    }
    return text;
}

// What follows the label: "42%  1:23 / 3:15  812x  0:02 left", or without a length only the
// position and the speed.
static std::string Figures(const ProgressLine& line, uint64_t frames, double elapsed) {
    double speed = static_cast<double>(frames) / pcmSampleRate / elapsed;
    char text[96];
    std::string position = TimeText(frames / pcmSampleRate);
    if (line.totalFrames == 0) {
        std::snprintf(text, sizeof text, "%s  %.0fx", position.c_str(), speed);
        return text;
    }
    uint64_t left = line.totalFrames - std::min(frames, line.totalFrames);
    double secondsLeft = speed > 0 ? static_cast<double>(left) / pcmSampleRate / speed : 0;
    std::snprintf(text, sizeof text, "%3" PRIu64 "%%  %s / %s  %.0fx  %s left",
                  frames * 100 / line.totalFrames, position.c_str(),
                  TimeText(line.totalFrames / pcmSampleRate).c_str(), speed,
                  TimeText(static_cast<uint64_t>(secondsLeft + 0.5)).c_str());
    return text;
}

void ShowProgress(ProgressLine* line, uint64_t frames) {
    if (line == nullptr || !line->shown) {
        return;
    }
    Clock::time_point now = Clock::now();
    if (now - line->start < firstDrawAfter || (line->visible && now - line->drawn < redrawEvery)) {
        return;
    }
    line->drawn = now;
    line->visible = true;
    std::string figures =
        Figures(*line, frames, std::chrono::duration<double>(now - line->start).count());
    std::string label = line->label;
    size_t room = lineColumns > figures.size() + 2 ? lineColumns - figures.size() - 2 : 0;
    if (label.size() > room) {
        // The end of the name says most; the cut moves past the rest of a UTF-8 character.
        size_t cut = label.size() - std::min(label.size(), room > 3 ? room - 3 : 0);
        while (cut < label.size() && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) {
            ++cut;
        }
        label = room > 3 ? "..." + label.substr(cut) : "";
    }
    std::fprintf(stderr, "\r%s  %s%s", label.c_str(), figures.c_str(), clearToEnd);
    std::fflush(stderr);
}

void EndProgress(ProgressLine* line) {
    if (line == nullptr || !line->visible) {
        return;
    }
    std::fprintf(stderr, "\r%s", clearToEnd);
    std::fflush(stderr);
    line->visible = false;
}
