// Times on the command line, read exactly into whole milliseconds and frame numbers. A time is
// a plain number (milliseconds for --from and --to, seconds for -t), a clock M:SS[.mmm] or
// H:MM:SS[.mmm], or a number with its unit, ms or s. --to ends at frame floor(MS x 44.1);
// --from is kept in milliseconds, since that is what the plug-in's seek takes.
#include "player.h"

constexpr uint64_t msPerSecond = 1000;
constexpr uint64_t secondsPerMinute = 60;
constexpr size_t mostMsDecimals = 3;
constexpr size_t clockFieldDigits = 2; // the SS of M:SS and the MM of H:MM:SS
constexpr size_t mostClockFields = 3;
// Far beyond any Song, and small enough that no product below can overflow.
constexpr uint64_t mostMilliseconds = UINT64_C(1) << 48;

const char timeForms[] = "MS, M:SS[.mmm], H:MM:SS[.mmm], or with a unit, as 1500ms or 1.5s";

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

// SECONDS[.FRACTION], the fraction of one to three digits, as whole milliseconds; the seconds
// may be left out before a fraction (.5), as sleep and ffmpeg take it.
static bool ParseSeconds(const std::string& text, uint64_t* ms) {
    size_t point = text.find('.');
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (point != std::string::npos && (fraction.empty() || fraction.size() > mostMsDecimals)) {
        return false;
    }
    uint64_t seconds = 0;
    uint64_t thousandths = 0;
    fraction.resize(mostMsDecimals, '0');
    std::string whole = point == 0 ? "0" : text.substr(0, point);
    if (!ParseWhole(whole, &seconds) || !ParseWhole(fraction, &thousandths) ||
        seconds > mostMilliseconds / msPerSecond) {
        return false;
    }
    *ms = seconds * msPerSecond + thousandths;
    return true;
}

// M:SS[.mmm] or H:MM:SS[.mmm]: the fields after the first have two digits each and stay
// below 60; the first field may be as large as the time needs.
static bool ParseClock(const std::string& text, uint64_t* ms) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', start)) {
        fields.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    fields.push_back(text.substr(start));
    if (fields.size() < 2 || fields.size() > mostClockFields) {
        return false;
    }
    uint64_t whole = 0;
    if (!ParseWhole(fields.front(), &whole)) {
        return false;
    }
    for (size_t index = 1; index < fields.size(); index++) {
        const std::string& field = fields[index];
        bool last = index + 1 == fields.size();
        std::string digits = last ? field.substr(0, field.find('.')) : field;
        uint64_t value = 0;
        uint64_t largest = mostMilliseconds / (secondsPerMinute * msPerSecond);
        if (digits.size() != clockFieldDigits || !ParseWhole(digits, &value) ||
            value >= secondsPerMinute || whole > largest) {
            return false;
        }
        whole = whole * secondsPerMinute + value;
    }
    uint64_t secondMs = 0;
    std::string seconds = "0" + fields.back().substr(clockFieldDigits);
    if (!ParseSeconds(seconds, &secondMs)) {
        return false;
    }
    *ms = whole * msPerSecond + secondMs;
    return true;
}

static bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ParseTimeMs(const std::string& text, PlainTimeUnit plain, uint64_t* ms) {
    if (text.find(':') != std::string::npos) {
        return ParseClock(text, ms);
    }
    if (EndsWith(text, "ms")) {
        return ParseWhole(text.substr(0, text.size() - 2), ms);
    }
    if (EndsWith(text, "s")) {
        return ParseSeconds(text.substr(0, text.size() - 1), ms);
    }
    return plain == PlainTimeUnit::seconds ? ParseSeconds(text, ms) : ParseWhole(text, ms);
}

uint64_t FrameAtMilliseconds(uint64_t milliseconds) {
    return milliseconds * pcmFramesPerTenMs / 10;
}

uint64_t MillisecondsAtFrame(uint64_t frame) {
    return frame * 10 / pcmFramesPerTenMs;
}

bool ParseEndMilliseconds(const std::string& text, uint64_t* endFrame) {
    uint64_t milliseconds = 0;
    if (!ParseTimeMs(text, PlainTimeUnit::milliseconds, &milliseconds)) {
        return false;
    }
    *endFrame = FrameAtMilliseconds(milliseconds);
    return true;
}

bool ParseLengthSeconds(const std::string& text, uint64_t startMs, uint64_t* endFrame) {
    uint64_t milliseconds = 0;
    if (!ParseTimeMs(text, PlainTimeUnit::seconds, &milliseconds)) {
        return false;
    }
    *endFrame = FrameAtMilliseconds(startMs + milliseconds);
    return true;
}

bool ParseStartMilliseconds(const std::string& text, int32_t* startMs) {
    uint64_t milliseconds = 0;
    if (!ParseTimeMs(text, PlainTimeUnit::milliseconds, &milliseconds) ||
        milliseconds > INT32_MAX) {
        return false;
    }
    *startMs = static_cast<int32_t>(milliseconds);
    return true;
}

bool ParseBarNumber(const std::string& text, uint32_t* bar) {
    uint64_t number = 0;
    if (!ParseWhole(text, &number) || number == 0 || number > UINT32_MAX) {
        return false;
    }
    *bar = static_cast<uint32_t>(number);
    return true;
}

std::string ClockText(uint64_t ms) {
    uint64_t seconds = ms / msPerSecond;
    uint64_t minutes = seconds / secondsPerMinute;
    char text[48];
    if (minutes >= secondsPerMinute) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu",
                      static_cast<unsigned long long>(minutes / secondsPerMinute),
                      static_cast<unsigned long long>(minutes % secondsPerMinute),
                      static_cast<unsigned long long>(seconds % secondsPerMinute),
                      static_cast<unsigned long long>(ms % msPerSecond));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu.%03llu",
                      static_cast<unsigned long long>(minutes),
                      static_cast<unsigned long long>(seconds % secondsPerMinute),
                      static_cast<unsigned long long>(ms % msPerSecond));
    }
    return text;
}
