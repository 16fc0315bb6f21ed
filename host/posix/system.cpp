// The player's system calls on POSIX: the system's reasons, terminals, new files and where an
// output goes, removal from a signal handler and the program's own path.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "player.h"

constexpr mode_t newFileMode = 0666; // narrowed by the umask, as for any new file
// Linux's terminal devices: the virtual consoles and serial lines, /dev/tty and the console,
// and the pseudo-terminals.
constexpr unsigned int terminalMajor = 4;
constexpr unsigned int controllingTerminalMajor = 5;
constexpr unsigned int firstPseudoTerminalMajor = 136;
constexpr unsigned int lastPseudoTerminalMajor = 143;
// The file system whose links (/proc/self/fd/N, which /dev/stdout points to) stand for open
// files rather than for names.
constexpr long procFileSystemMagic = 0x9fa0;
// As many links as the system itself follows in one name.
constexpr int32_t mostLinks = 40;
constexpr char defaultTemporaryDirectory[] = "/tmp";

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

static std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

static bool OnProcFileSystem(const std::string& path) {
    struct statfs system;
    return statfs(DirectoryOf(path).c_str(), &system) == 0 && system.f_type == procFileSystemMagic;
}

// Follows the links one at a time, as open would, to the name that is no link.
bool PlaceOutput(const std::string& target, OutputPlace* place, std::string* reason) {
    std::string path = target;
    for (int32_t link = 0; link <= mostLinks; link++) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                *reason = ErrnoReason(errno);
                return false;
            }
            *place = {false, path, noMode};
            return true;
        }
        if (S_ISREG(status.st_mode)) {
            *place = {false, path, static_cast<int32_t>(status.st_mode & 07777)};
            return true;
        }
        if (!S_ISLNK(status.st_mode) || OnProcFileSystem(path)) {
            *place = {true, target, noMode};
            return true;
        }
        std::string to(PATH_MAX, '\0');
        ssize_t length = readlink(path.c_str(), to.data(), to.size());
        if (length <= 0 || static_cast<size_t>(length) >= to.size()) {
            *reason = ErrnoReason(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        to.resize(static_cast<size_t>(length));
        path = to.front() == '/' ? to : DirectoryOf(path) + "/" + to;
    }
    *reason = ErrnoReason(ELOOP);
    return false;
}

std::FILE* OpenInPlace(const std::string& target) {
    struct stat named;
    struct stat standard;
    if (stat(target.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
        named.st_dev == standard.st_dev && named.st_ino == standard.st_ino) {
        return stdout;
    }
    return std::fopen(target.c_str(), "wb");
}

std::FILE* CreateUnnamedFile(const std::string& directory) {
    int descriptor = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

// Through the descriptor's name in /proc, which needs no privilege, unlike AT_EMPTY_PATH.
bool LinkUnnamedFile(std::FILE* file, const std::string& path) {
    std::string descriptor = "/proc/self/fd/" + std::to_string(fileno(file));
    return linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool KeepPermissions(std::FILE* file, int32_t mode) {
    return mode == noMode || fchmod(fileno(file), static_cast<mode_t>(mode)) == 0;
}

std::string TemporaryDirectoryBase() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : defaultTemporaryDirectory;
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
