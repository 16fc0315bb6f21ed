// The terminal side of `trvplay play`: raw keyboard input and its restoration, the decoding of
// key presses (arrows arrive as escape sequences), and the one-line status display.
#pragma once

#include <cstdint>
#include <string>

enum class Key { none, character, left, right, up, down };

struct KeyPress {
    Key key;
    char character; // for Key::character
};

// Progress through an escape sequence between bytes.
struct KeyDecoder {
    int32_t state; // 0 plain, 1 after ESC, 2 inside ESC [ or ESC O
};

// Feeds one byte read from the keyboard; true with *press set when it completes a key.
bool DecodeKeyByte(KeyDecoder* decoder, uint8_t byte, KeyPress* press);

// The terminal the keys are read from: standard input when it is one, or else, when show is
// set (the status line is shown), the process's controlling terminal, opened for this; -1 for
// none. A score read from standard input so leaves the keys to the terminal.
int OpenKeyboard(bool show);
void CloseKeyboard(int fd);

// Takes the terminal on fd for raw input (no line editing, no echo; Ctrl-C still interrupts),
// restores it when the process is stopped (Ctrl-Z) and takes it again afterwards. False when fd
// is not a terminal.
bool EnterRawMode(int fd);
// True when keys can be read now: the process is in the terminal's foreground, and the terminal
// is (put back) in raw mode. In the background the terminal is left alone.
bool TerminalReadyForKeys();
// Restores the terminal as EnterRawMode found it; safe to call again, and from a signal handler.
void RestoreTerminal();

// The terminal's width in columns, or a usual width when it cannot be asked.
int32_t TerminalWidth(int fd);

struct StatusInfo {
    std::string title;
    int32_t positionMs;
    int32_t lengthMs;
    bool paused;
    int32_t volume;         // 0-255
    int32_t index = 0;      // the score's place in the playlist, from 1; 0: shown without
    int32_t count = 0;      // scores in the playlist
    std::string notice;     // shown in place of the bar when not empty (a score's error)
    bool utf8 = false;      // the terminal takes UTF-8: a cut ends in one ellipsis character
};

// "m:ss", or "h:mm:ss" from an hour on; negative times show as 0:00.
std::string FormatTime(int32_t ms);
// The status line, shorter than width columns so that it never wraps: the place in a playlist
// of more than one score, the title (cut to fit, ending in an ellipsis), position / length, a
// bar of progress or the notice, and the volume and pause state when they matter.
std::string StatusLine(const StatusInfo& info, int32_t width);
// text in at most columns columns, counting a UTF-8 character as one; a text cut short ends in
// an ellipsis: "..." or, with utf8, the one character.
std::string FitText(const std::string& text, int32_t columns, bool utf8);
// Whether the locale's settings in the environment (LC_ALL, LC_CTYPE, LANG) name UTF-8.
bool LocaleSpeaksUtf8();
