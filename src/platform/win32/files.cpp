// The player's file operations on Win32: standard output switched to raw bytes; a replacing move.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

void UseBinaryStandardOutput() {
    // Without this every LF byte of the PCM would be written as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
}

bool RenameReplacing(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace trv
