// Times on the command line, read exactly into frame numbers: --to MS ends at frame
// floor(MS x 44.1), and -t SECONDS is the same time written in seconds; --from MS is kept in
// milliseconds, since that is what the plug-in's seek takes.
#include "player.h"

constexpr uint64_t msPerSecond = 1000;
constexpr size_t mostMsDecimals = 3;
// Far beyond any Song, and small enough that no product below can overflow.
constexpr uint64_t mostMilliseconds = UINT64_C(1) << 48;

static bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// Digits only, at least one; false past mostMilliseconds.
static bool ParseWhole(const std::string& text, uint64_t* value) {
    if (text.empty()) {
        return false;
    }
    uint64_t number = 0;
    for (char character : text) {
        if (!IsDigit(character)) {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(character - '0');
        if (number > mostMilliseconds) {
            return false;
        }
    }
    *value = number;
    return true;
}

uint64_t FrameAtMilliseconds(uint64_t milliseconds) {
    return milliseconds * pcmFramesPerTenMs / 10;
}

bool ParseEndMilliseconds(const std::string& text, uint64_t* endFrame) {
    uint64_t milliseconds = 0;
    if (!ParseWhole(text, &milliseconds)) {
        return false;
    }
    *endFrame = FrameAtMilliseconds(milliseconds);
    return true;
}

// SECONDS[.FRACTION], the fraction of one to three digits, read as whole milliseconds.
bool ParseLengthSeconds(const std::string& text, uint64_t startMs, uint64_t* endFrame) {
    size_t point = text.find('.');
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (point != std::string::npos && (fraction.empty() || fraction.size() > mostMsDecimals)) {
        return false;
    }
    uint64_t seconds = 0;
    uint64_t thousandths = 0;
    fraction.resize(mostMsDecimals, '0');
    if (!ParseWhole(text.substr(0, point), &seconds) || !ParseWhole(fraction, &thousandths) ||
        seconds > mostMilliseconds / msPerSecond) {
        return false;
    }
    *endFrame = FrameAtMilliseconds(startMs + seconds * msPerSecond + thousandths);
    return true;
}

bool ParseStartMilliseconds(const std::string& text, int32_t* startMs) {
    uint64_t milliseconds = 0;
    if (!ParseWhole(text, &milliseconds) || milliseconds > INT32_MAX) {
        return false;
    }
    *startMs = static_cast<int32_t>(milliseconds);
    return true;
}
