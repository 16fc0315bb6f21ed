// The cache of the last file's details: a host asks one file for many keys in a row, and each
// row should compile the score once. Hosts ask from several threads, so one lock guards it;
// compiles run outside the lock.
#include "plugin/file_details.h"

#include <cstring>
#include <mutex>

#include "compiler/compiler.h"
#include "plugin/lengths.h"

namespace trv {

namespace {

struct DetailsCache {
    char* name; // heap copy; nullptr while nothing is cached
    bool wideName;
    FileStamp stamp;
    FileDetails details;
};

std::mutex cacheLock;
DetailsCache cache = {};

bool SameFile(const char* name, bool wideName, const FileStamp& stamp) {
    return cache.name != nullptr && cache.wideName == wideName &&
           std::strcmp(cache.name, name) == 0 && cache.stamp.modified == stamp.modified &&
           cache.stamp.size == stamp.size;
}

// A failed copy of the name leaves the cache empty: the answers are still right, only not kept.
void Remember(const char* name, bool wideName, const FileStamp& stamp, const FileDetails& details) {
    size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(AllocateHeapBlock(size, false));
    if (cache.name != nullptr) {
        FreeHeapBlock(cache.name);
    }
    cache.name = copy;
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, name, size);
    cache.wideName = wideName;
    cache.stamp = stamp;
    cache.details = details;
}

void CompileDetails(PlatformFile* file, FileDetails* details) {
    BlockArena arena;
    InitArena(&arena);
    char fault[formatInformationCapacity];
    CompileReport report{nullptr, {}, fault, sizeof(fault)};
    fault[0] = '\0';
    const Song* song = CompileOpenedScore(&arena, file, &report);
    if (song == nullptr) {
        details->playable = false;
        details->lengthMs = 0;
        DescribeFailedScore(fault, details->formatInformation);
        return;
    }
    details->playable = song->frameCount > 0;
    details->lengthMs = LengthInMilliseconds(song->frameCount * bytesPerFrame);
    if (details->playable) {
        DescribeSong(song, details->formatInformation, formatInformationCapacity);
    } else {
        DescribeSilentScore(details->formatInformation);
    }
    ReleaseAll(&arena);
}

} // namespace

bool LookUpFileDetails(PlatformFile* file, const char* name, bool wideName, FileDetails* details) {
    FileStamp stamp;
    if (!GetFileStamp(file, &stamp)) {
        CloseReadFile(file);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        if (SameFile(name, wideName, stamp)) {
            *details = cache.details;
            CloseReadFile(file);
            return true;
        }
    }
    CompileDetails(file, details);
    std::lock_guard<std::mutex> hold(cacheLock);
    Remember(name, wideName, stamp, *details);
    return true;
}

} // namespace trv
