// The list of shared scores, under one lock. A score is found by name, form and stamp, so a file
// changed on disk is loaded anew while handles on its old version read on. Loads run outside the
// lock; two first opens at once may each load a copy, which is correct, only not shared.
#include "plugin/shared_scores.h"

#include <cstring>
#include <mutex>

namespace trv {

namespace {

std::mutex scoresLock;
SharedScore* firstScore = nullptr;

SharedScore* FindScore(const char* name, bool wideName, const FileStamp& stamp) {
    for (SharedScore* shared = firstScore; shared != nullptr; shared = shared->next) {
        if (shared->wideName == wideName && std::strcmp(shared->name, name) == 0 &&
            shared->stamp.modified == stamp.modified && shared->stamp.size == stamp.size) {
            return shared;
        }
    }
    return nullptr;
}

char* CopyName(const char* name) {
    size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(AllocateHeapBlock(size, false));
    if (copy != nullptr) {
        std::memcpy(copy, name, size);
    }
    return copy;
}

// A new record holding the file's load; nullptr (the file closed) on any failure.
SharedScore* LoadShared(PlatformFile* file, const char* name, bool wideName,
                        const FileStamp& stamp) {
    SharedScore* shared = static_cast<SharedScore*>(AllocateHeapBlock(sizeof(SharedScore), false));
    char* copy = shared == nullptr ? nullptr : CopyName(name);
    if (copy == nullptr) {
        if (shared != nullptr) {
            FreeHeapBlock(shared);
        }
        CloseReadFile(file);
        return nullptr;
    }
    shared->bytes = LoadOpenedScore(&shared->score, file, true);
    if (shared->bytes == 0) {
        FreeHeapBlock(copy);
        FreeHeapBlock(shared);
        return nullptr;
    }
    shared->name = copy;
    shared->wideName = wideName;
    shared->stamp = stamp;
    shared->users = 1;
    return shared;
}

} // namespace

SharedScore* AcquireScore(PlatformFile* file, const char* name, bool wideName) {
    FileStamp stamp;
    if (!GetFileStamp(file, &stamp)) {
        CloseReadFile(file);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(scoresLock);
        SharedScore* shared = FindScore(name, wideName, stamp);
        if (shared != nullptr) {
            shared->users++;
            CloseReadFile(file);
            return shared;
        }
    }
    SharedScore* shared = LoadShared(file, name, wideName, stamp);
    if (shared != nullptr) {
        std::lock_guard<std::mutex> hold(scoresLock);
        shared->next = firstScore;
        firstScore = shared;
    }
    return shared;
}

void ReleaseSharedScore(SharedScore* shared) {
    {
        std::lock_guard<std::mutex> hold(scoresLock);
        if (--shared->users > 0) {
            return;
        }
        SharedScore** link = &firstScore;
        while (*link != shared) {
            link = &(*link)->next;
        }
        *link = shared->next;
    }
    ReleaseScore(&shared->score);
    FreeHeapBlock(shared->name);
    FreeHeapBlock(shared);
}

} // namespace trv
