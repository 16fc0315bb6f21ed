// The message box on POSIX: there is no desktop to show it on, so the caption and the text go to
// standard error as one line, and the box counts as closed at once.
#include <cstdio>

#include "platform/platform.h"

namespace trv {

void ShowMessageBox(void*, const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

} // namespace trv
