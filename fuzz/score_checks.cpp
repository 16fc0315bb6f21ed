// The checks of the fuzz targets: an input is written to a file in memory and loaded as a score
// the way the plug-in loads one, with and without tables, its Song rendered block by block, and
// rendered again from positions that the input chooses.
#include "score_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Frames rendered from each position, and compared where the render from the start reached.
constexpr uint32_t seekFrames = 2 * blockFrames;

// The posts of the render from the start, checked by the tally, and the PCM they carried.
struct RenderSink {
    BlockTally tally;
    std::vector<int16_t> pcm;
};

int32_t PostToSink(void* sink, const int16_t* samples, int32_t byteCount) {
    RenderSink* render = static_cast<RenderSink*>(sink);
    int32_t quit = TallyPost(&render->tally, byteCount);
    if (render->tally.fault == nullptr) {
        render->pcm.insert(render->pcm.end(), samples, samples + byteCount / 2);
    }
    return quit;
}

// The count bytes that end back bytes before the input's end, read as a number, the first
// byte highest; bytes before the input's start count as 0.
uint64_t NumberAtEnd(const uint8_t* data, size_t size, size_t back, size_t count) {
    uint64_t number = 0;
    for (size_t k = 0; k < count; k++) {
        size_t distance = back + count - k; // bytes from the end
        number = number << 8 | (distance <= size ? data[size - distance] : 0);
    }
    return number;
}

// Puts a state of its own at frame and renders from there: the frames must be what the Song has
// left, and where the render from the start reached, the same PCM.
const char* CheckPosition(const LoadedScore& score, const std::vector<int16_t>& pcm,
                          uint64_t frame) {
    static int16_t samples[2 * seekFrames];
    SynthState state;
    StartSynthState(&state, score.song, score.tables);
    PositionSynthState(&state, frame);
    uint64_t left = score.song->frameCount - std::min(frame, score.song->frameCount);
    uint32_t got = RenderFrames(&state, samples, seekFrames);
    if (got != std::min<uint64_t>(seekFrames, left)) {
        return "a render from a position gave other than the frames the Song has left";
    }
    uint64_t rendered = pcm.size() / 2;
    uint64_t compared = frame < rendered ? std::min<uint64_t>(got, rendered - frame) : 0;
    if (std::memcmp(samples, pcm.data() + 2 * frame, compared * bytesPerFrame) != 0) {
        return "a render from a position differs from the render from the start";
    }
    return nullptr;
}

// The input's last bytes choose the positions: two inside the stretch rendered from the start,
// compared with it, and one anywhere in the Song; the Song's end comes last.
const char* CheckPositions(const LoadedScore& score, const std::vector<int16_t>& pcm,
                           const uint8_t* data, size_t size) {
    uint64_t rendered = pcm.size() / 2;
    uint64_t frames[] = {
        NumberAtEnd(data, size, 0, 2) % (rendered + 1),
        NumberAtEnd(data, size, 2, 2) % (rendered + 1),
        NumberAtEnd(data, size, 4, 4) % (score.song->frameCount + 1),
        score.song->frameCount,
    };
    for (uint64_t frame : frames) {
        const char* fault = CheckPosition(score, pcm, frame);
        if (fault != nullptr) {
            return fault;
        }
    }
    return nullptr;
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
    RenderSink render;
    StartTally(&render.tally, length, postLimit);
    SynthState state;
    StartSynthState(&state, score.song, score.tables);
    RenderSong(&state, PostToSink, &render);
    fault = fault != nullptr ? fault : FinishTally(&render.tally);
    fault = fault != nullptr ? fault : CheckPositions(score, render.pcm, data, size);
    ReleaseScore(&score);
    return fault;
}

} // namespace trv
