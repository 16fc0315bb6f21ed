// The checks of the fuzz targets: an input is written to a file in memory and loaded as a score
// the way the plug-in loads one, with and without tables, and its Song rendered block by block.
#include "score_checks.h"

#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "plugin/score_load.h"

namespace trv {

namespace {

// One file in memory for the whole process, rewritten for every input; its name reopens it.
struct MemoryFile {
    int descriptor;
    char name[32];
};

const char* WriteMemoryFile(const uint8_t* data, size_t size) {
    static MemoryFile file = {-1, {}};
    if (file.descriptor < 0) {
        file.descriptor = memfd_create("score", MFD_CLOEXEC);
        if (file.descriptor < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(file.name, sizeof file.name, "/proc/self/fd/%d", file.descriptor);
    }
    if (ftruncate(file.descriptor, 0) != 0 ||
        pwrite(file.descriptor, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("writing the score file");
        std::abort();
    }
    return file.name;
}

bool ArenaIsEmpty(const BlockArena& arena) {
    return arena.first == nullptr && arena.tail == &arena.first && arena.totalBytes == 0 &&
           arena.headerBytes == 0;
}

// A length query: the length, with a fault in *fault when the load left blocks behind.
uint64_t LengthOnly(const char* name, const char** fault) {
    LoadedScore score;
    uint64_t length = LoadScore(&score, name, false);
    if (!ArenaIsEmpty(score.arena)) {
        *fault = "a load for the length left blocks in its arena";
        ReleaseScore(&score);
    } else if (length % bytesPerFrame != 0) {
        *fault = "a length that is no whole number of frames";
    }
    return length;
}

int32_t PostToTally(void* sink, const int16_t*, int32_t byteCount) {
    return TallyPost(static_cast<BlockTally*>(sink), byteCount);
}

} // namespace

void StartTally(BlockTally* tally, uint64_t length, int32_t postLimit) {
    *tally = {length, 0, 0, postLimit, -1, nullptr};
}

int32_t TallyPost(BlockTally* tally, int32_t byteCount) {
    if (tally->fault != nullptr) {
        return 1;
    }
    bool afterShort = tally->lastBytes > 0 && tally->lastBytes < blockBytes;
    if (tally->lastBytes == 0) {
        tally->fault = "a post after the empty block";
    } else if (byteCount < 0 || byteCount > blockBytes || byteCount % bytesPerFrame != 0) {
        tally->fault = "a block that is not a whole number of frames up to a full block";
    } else if (afterShort && byteCount != 0) {
        tally->fault = "a short block before the end of the Song";
    } else if (tally->total + static_cast<uint64_t>(byteCount) > tally->length) {
        tally->fault = "more PCM than the length";
    } else if (byteCount == 0 && tally->total != tally->length) {
        tally->fault = "the Song ended short of its length";
    }
    tally->total += static_cast<uint64_t>(byteCount);
    tally->lastBytes = byteCount;
    tally->posts += 1;
    return tally->fault != nullptr || tally->posts >= tally->postLimit ? 1 : 0;
}

const char* FinishTally(const BlockTally* tally) {
    if (tally->fault != nullptr) {
        return tally->fault;
    }
    if (tally->lastBytes != 0 && tally->posts < tally->postLimit) {
        return "the render ended without the empty block";
    }
    return nullptr;
}

const char* CheckCompile(const uint8_t* data, size_t size) {
    const char* fault = nullptr;
    LengthOnly(WriteMemoryFile(data, size), &fault);
    return fault;
}

const char* CheckRender(const uint8_t* data, size_t size, int32_t postLimit) {
    const char* name = WriteMemoryFile(data, size);
    const char* fault = nullptr;
    uint64_t bare = LengthOnly(name, &fault);
    if (fault != nullptr) {
        return fault;
    }
    LoadedScore score;
    uint64_t length = LoadScore(&score, name, true);
    if (length != bare) {
        fault = "the length with tables differs from the length without";
    }
    if (length == 0) {
        if (!ArenaIsEmpty(score.arena)) {
            fault = "a load that failed left blocks in its arena";
            ReleaseScore(&score);
        }
        return fault;
    }
    BlockTally tally;
    StartTally(&tally, length, postLimit);
    SynthState state;
    StartSynthState(&state, score.song, score.tables);
    RenderSong(&state, PostToTally, &tally);
    // Once a Song can be rendered from any position, this is where the render goes on to seek to
    // frames taken from the input and compares each stretch with the uninterrupted render.
    ReleaseScore(&score);
    return fault != nullptr ? fault : FinishTally(&tally);
}

} // namespace trv
