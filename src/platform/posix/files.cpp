// The player's file operations on POSIX: standard output is already binary; rename replaces.
#include <cstdio>

#include "platform/platform.h"

namespace trv {

void UseBinaryStandardOutput() {}

bool RenameReplacing(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

} // namespace trv
