// What the dialog shows of a score that does not play; a Song is described by the compiler's
// summary.
#include "plugin/format_information.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace trv {

namespace {

// Appends to a text of formatInformationCapacity bytes; what does not fit is cut.
void Append(char* text, const char* format, ...) {
    size_t used = std::strlen(text);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, formatInformationCapacity - used, format, arguments);
    va_end(arguments);
}

} // namespace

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
