// The player's system calls on POSIX: the system's reasons, terminals, new files, removal from a
// signal handler and the program's own path.
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "player.h"

constexpr mode_t newFileMode = 0666; // narrowed by the umask, as for any new file
// Linux's terminal devices: the virtual consoles and serial lines, /dev/tty and the console,
// and the pseudo-terminals.
constexpr unsigned int terminalMajor = 4;
constexpr unsigned int controllingTerminalMajor = 5;
constexpr unsigned int firstPseudoTerminalMajor = 136;
constexpr unsigned int lastPseudoTerminalMajor = 143;

std::string ErrnoReason(int32_t error) {
    return std::generic_category().message(error);
}

std::string LastRenameReason() {
    return ErrnoReason(errno);
}

// dlerror begins with the library's name, which the message names already.
std::string LastLibraryReason() {
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "the loader gave no reason";
    size_t split = text.find(": ");
    return split == std::string::npos ? text : text.substr(split + 2);
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

// Told by the device number: opening a device only to ask may already act (a tape rewinds, a
// watchdog starts).
bool IsTerminalName(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    unsigned int kind = major(status.st_rdev);
    return kind == terminalMajor || kind == controllingTerminalMajor ||
           (kind >= firstPseudoTerminalMajor && kind <= lastPseudoTerminalMajor);
}

void UseBinaryStandardInput() {}

std::FILE* CreateNewFile(const std::string& path) {
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        int32_t reason = errno;
        close(descriptor);
        unlink(path.c_str());
        errno = reason;
    }
    return file;
}

void RemovePathNow(const char* path) {
    if (unlink(path) != 0) {
        rmdir(path);
    }
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
        return "";
    }
    path.resize(static_cast<size_t>(length));
    return path;
}

// The plug-in's message boxes print to standard error; while shown they print to standard output.
int32_t SendMessagesToStandardOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    int32_t saved = dup(STDERR_FILENO);
    dup2(STDOUT_FILENO, STDERR_FILENO);
    return saved;
}

void RestoreMessages(int32_t saved) {
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
}
