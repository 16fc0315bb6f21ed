// The player's system calls on Windows: the system's reasons (the C runtime's errno, or the
// Win32 last error), consoles, new files, removal from a signal handler and the program's path.
#include <cerrno>
#include <cstdlib>
#include <direct.h>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32/windows_api.h"
#include "player.h"

constexpr DWORD reasonCapacity = 512;

std::string ErrnoReason(int32_t error) {
    return std::generic_category().message(error);
}

// The system's text for the thread's last Win32 error, without its line break.
static std::string LastWin32Reason() {
    char text[reasonCapacity];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, GetLastError(), 0, text, reasonCapacity, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
        length--;
    }
    return length == 0 ? std::string("the system gave no reason") : std::string(text, length);
}

std::string LastRenameReason() {
    return LastWin32Reason();
}

std::string LastLibraryReason() {
    return LastWin32Reason();
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

// Consoles are told from other devices only by their reserved names: every device is a device.
bool IsTerminalName(const std::string&) {
    return false;
}

void UseBinaryStandardInput() {
    // Without this CR LF would become LF and a 1A byte would end the score.
    _setmode(_fileno(stdin), _O_BINARY);
}

std::FILE* CreateNewFile(const std::string& path) {
    int descriptor =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        int32_t reason = errno;
        _close(descriptor);
        _unlink(path.c_str());
        errno = reason;
    }
    return file;
}

// Links are rare on Windows and followed by the system when the file is made: a regular file or
// nothing is made anew under the target's own name, anything else is a device.
bool PlaceOutput(const std::string& target, OutputPlace* place, std::string*) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(target, error);
    bool stream = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    *place = {stream, target, noMode};
    return true;
}

std::FILE* OpenInPlace(const std::string& target) {
    return std::fopen(target.c_str(), "wb");
}

// Windows makes no file without a name: outputs grow under a hidden name instead.
std::FILE* CreateUnnamedFile(const std::string&) {
    return nullptr;
}

bool LinkUnnamedFile(std::FILE*, const std::string&) {
    errno = ENOSYS;
    return false;
}

// A file made in a directory takes the directory's access rights, as the one it replaces did.
bool KeepPermissions(std::FILE*, int32_t) {
    return true;
}

std::string TemporaryDirectoryBase() {
    char path[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof path, path);
    return length == 0 || length > MAX_PATH ? std::string(".") : std::string(path, length);
}

// A file still open cannot be removed on Windows; what can be removed is.
void RemovePathNow(const char* path) {
    if (_unlink(path) != 0) {
        _rmdir(path);
    }
}

std::string ExecutablePath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

// A message box is a window on Windows: nothing to redirect.
int32_t SendMessagesToStandardOutput() {
    return -1;
}

void RestoreMessages(int32_t) {}
