// Names and messages as they reach a terminal: a control character in a file name would split
// a line of output or send an escape sequence to the terminal, so each is shown as an escape.
#include <cstdio>

#include "player.h"

constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteCharacter = 0x7f;
constexpr size_t octalEscapeBytes = 5; // a backslash, three digits and the terminator

std::string Printable(const std::string& text) {
    std::string shown;
    for (char character : text) {
        unsigned char byte = static_cast<unsigned char>(character);
        if (byte >= firstPrintable && byte != deleteCharacter) {
            shown += character;
        } else if (character == '\n') {
            shown += "\\n";
        } else if (character == '\t') {
            shown += "\\t";
        } else if (character == '\r') {
            shown += "\\r";
        } else {
            char escape[octalEscapeBytes];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            shown += escape;
        }
    }
    return shown;
}
