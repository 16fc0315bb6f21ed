// Raw keyboard input, key decoding and the status line of `trvplay play`.
#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>

#include "player.h"

constexpr uint8_t escapeByte = 0x1b;
constexpr int32_t usualWidth = 80;
constexpr int32_t widestBar = 30;
constexpr int32_t narrowestBar = 10;
constexpr int32_t barFrame = 4; // the gap before the bar and its brackets
constexpr int32_t shortestTitle = 12;
constexpr char controllingTerminal[] = "/dev/tty";
constexpr char asciiEllipsis[] = "...";
constexpr char utf8Ellipsis[] = "\xE2\x80\xA6"; // U+2026

bool DecodeKeyByte(KeyDecoder* decoder, uint8_t byte, KeyPress* press) {
    // ESC [ A .. ESC [ D and ESC O A .. ESC O D are the arrows; other sequences are passed over
    // up to their final byte.
    struct Arrow {
        char final;
        Key key;
    };
    static constexpr Arrow arrows[] = {
        {'A', Key::up}, {'B', Key::down}, {'C', Key::right}, {'D', Key::left}};
    switch (decoder->state) {
    case 1:
        decoder->state = byte == '[' || byte == 'O' ? 2 : 0;
        return false;
    case 2:
        if (byte < 0x40 || byte > 0x7e) {
            return false; // a parameter byte
        }
        decoder->state = 0;
        for (const Arrow& arrow : arrows) {
            if (byte == arrow.final) {
                *press = KeyPress{arrow.key, 0};
                return true;
            }
        }
        return false;
    default:
        if (byte == escapeByte) {
            decoder->state = 1;
            return false;
        }
        *press = KeyPress{Key::character, static_cast<char>(byte)};
        return true;
    }
}

struct RawTerminal {
    int fd;
    bool active;                // between EnterRawMode and RestoreTerminal
    volatile sig_atomic_t raw;  // the terminal is in raw mode now
    struct termios saved;
    struct sigaction previousStop;
    struct sigaction previousContinue;
};

static RawTerminal terminal = {-1, false, 0, {}, {}, {}};

static void ApplyRawMode() {
    struct termios raw = terminal.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal.fd, TCSANOW, &raw);
    terminal.raw = 1;
}

// Only async-signal-safe calls: signal handlers use this.
static void RestoreSettings() {
    if (terminal.raw != 0) {
        tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
        terminal.raw = 0;
    }
}

// Ctrl-Z: the shell gets its terminal back as it was, then the process stops.
static void StopWithTerminalRestored(int signalNumber) {
    RestoreSettings();
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Continued after a stop, in the foreground or the background: ready for the next Ctrl-Z. Raw
// mode returns when the keys are next read in the foreground.
static void ContinueAfterStop(int) {
    struct sigaction stop = {};
    stop.sa_handler = StopWithTerminalRestored;
    sigaction(SIGTSTP, &stop, nullptr);
}

int OpenKeyboard(bool show) {
    if (isatty(STDIN_FILENO)) {
        return STDIN_FILENO;
    }
    return show ? open(controllingTerminal, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

void CloseKeyboard(int fd) {
    if (fd > STDIN_FILENO) {
        close(fd);
    }
}

bool EnterRawMode(int fd) {
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &terminal.saved) != 0) {
        return false;
    }
    terminal.fd = fd;
    terminal.active = true;
    struct sigaction stop = {};
    stop.sa_handler = StopWithTerminalRestored;
    sigaction(SIGTSTP, &stop, &terminal.previousStop);
    struct sigaction resume = {};
    resume.sa_handler = ContinueAfterStop;
    sigaction(SIGCONT, &resume, &terminal.previousContinue);
    TerminalReadyForKeys();
    return true;
}

// A process in the background that read the terminal or changed its settings would be stopped
// by the system, so it does neither.
bool TerminalReadyForKeys() {
    if (!terminal.active || tcgetpgrp(terminal.fd) != getpgrp()) {
        return false;
    }
    if (terminal.raw == 0) {
        ApplyRawMode();
    }
    return true;
}

void RestoreTerminal() {
    if (!terminal.active) {
        return;
    }
    terminal.active = false;
    RestoreSettings();
    sigaction(SIGTSTP, &terminal.previousStop, nullptr);
    sigaction(SIGCONT, &terminal.previousContinue, nullptr);
}

int32_t TerminalWidth(int fd) {
    struct winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return usualWidth;
    }
    return size.ws_col;
}

std::string FormatTime(int32_t ms) {
    int32_t seconds = std::max(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    }
    return text;
}

static std::string ProgressBar(int32_t positionMs, int32_t lengthMs, int32_t width) {
    int64_t position = std::clamp<int64_t>(positionMs, 0, std::max(lengthMs, 0));
    int32_t filled = lengthMs > 0 ? static_cast<int32_t>(position * width / lengthMs) : 0;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

static bool IsContinuationByte(char byte) {
    return (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

static int32_t Columns(const std::string& text) {
    int32_t columns = 0;
    for (char byte : text) {
        columns += IsContinuationByte(byte) ? 0 : 1;
    }
    return columns;
}

// The bytes of the first columns characters.
static std::string FirstColumns(const std::string& text, int32_t columns) {
    size_t end = 0;
    for (int32_t taken = 0; end < text.size(); end++) {
        if (!IsContinuationByte(text[end]) && taken++ == columns) {
            break;
        }
    }
    return text.substr(0, end);
}

std::string FitText(const std::string& text, int32_t columns, bool utf8) {
    if (Columns(text) <= columns) {
        return text;
    }
    int32_t ellipsisColumns = utf8 ? 1 : static_cast<int32_t>(sizeof asciiEllipsis - 1);
    if (columns < ellipsisColumns) {
        return FirstColumns(text, std::max(columns, 0));
    }
    return FirstColumns(text, columns - ellipsisColumns) + (utf8 ? utf8Ellipsis : asciiEllipsis);
}

bool LocaleSpeaksUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            std::string setting = value;
            std::transform(setting.begin(), setting.end(), setting.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return setting.find("utf-8") != std::string::npos ||
                   setting.find("utf8") != std::string::npos;
        }
    }
    return false;
}

std::string StatusLine(const StatusInfo& info, int32_t width) {
    std::string place = info.count > 1
                            ? std::to_string(info.index) + "/" + std::to_string(info.count) + "  "
                            : std::string();
    std::string times = "  " + FormatTime(info.positionMs) + " / " + FormatTime(info.lengthMs);
    std::string marks;
    if (info.volume != fullVolume) {
        marks += "  vol " + std::to_string(info.volume * 100 / fullVolume) + "%";
    }
    if (info.paused) {
        marks += "  paused";
    }
    // One column stays free: writing the last one makes some terminals wrap. The bar takes what
    // the title leaves, and the title is cut before the bar gets too short to read; a notice
    // takes the bar's place and what the title leaves of the line.
    int32_t room = width - 1 - static_cast<int32_t>(place.size() + times.size() + marks.size());
    int32_t title = Columns(info.title);
    int32_t barWidth = std::clamp(room - title - barFrame, narrowestBar, widestBar);
    int32_t titleKept = std::min(title, shortestTitle);
    if (room - barWidth - barFrame < titleKept) {
        barWidth = std::max(room - barFrame - titleKept, 0);
    }
    std::string bar = barWidth >= narrowestBar
                          ? "  " + ProgressBar(info.positionMs, info.lengthMs, barWidth)
                          : std::string();
    if (!info.notice.empty()) {
        int32_t noticeRoom = std::max(room - std::min(title, shortestTitle) - 2, 0);
        bar = noticeRoom > 0 ? "  " + FitText(info.notice, noticeRoom, info.utf8) : "";
    }
    int32_t titleRoom = std::max(room - Columns(bar), 0);
    std::string line = place + FitText(info.title, titleRoom, info.utf8) + times + bar + marks;
    return FirstColumns(line, std::max(width - 1, 0));
}
