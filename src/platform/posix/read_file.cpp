// Reading a file on POSIX: a descriptor opened read-only, which never locks others out, on
// regular files only.
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace trv {

struct PlatformFile {
    int descriptor;
};

// Without O_NONBLOCK the open of a FIFO would wait for a writer, and a terminal could become
// the process's own; the flag changes nothing for the regular files that pass the test below.
// Directories open on POSIX but not on Windows, and FIFOs and devices hand out streams, not
// files: all are refused.
PlatformFile* OpenFileForReading(const char* name) {
    int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    PlatformFile* file = new (std::nothrow) PlatformFile{descriptor};
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

bool GetFileSize(PlatformFile* file, uint64_t* size) {
    struct stat status;
    if (fstat(file->descriptor, &status) != 0 || status.st_size < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

// Nanoseconds since the epoch: a rewrite within the same second still changes the stamp where the
// file system keeps finer times.
bool GetFileStamp(PlatformFile* file, FileStamp* stamp) {
    struct stat status;
    if (fstat(file->descriptor, &status) != 0 || status.st_size < 0) {
        return false;
    }
    constexpr uint64_t nanosecondsPerSecond = 1000000000;
    stamp->modified = static_cast<uint64_t>(status.st_mtim.tv_sec) * nanosecondsPerSecond +
                      static_cast<uint64_t>(status.st_mtim.tv_nsec);
    stamp->size = static_cast<uint64_t>(status.st_size);
    return true;
}

// Reads until count bytes have arrived or the file ends, so that a short result means the end.
int64_t ReadFileBytes(PlatformFile* file, void* buffer, uint32_t count) {
    char* target = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(file->descriptor, target + done, count - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return done;
}

void CloseReadFile(PlatformFile* file) {
    close(file->descriptor);
    delete file;
}

} // namespace trv
