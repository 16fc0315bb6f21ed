// The checks of the fuzz targets: an input is written to a file in memory and loaded as a score
// the way the plug-in loads one, with and without tables, its Song rendered block by block, and
// rendered again from positions that the input chooses.
#include "score_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugin/score_load.h"
#include "plugin/winamp.h"
#include "trv/trv.h"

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

// The length of the Song that playback would compile, without its tables.
uint64_t FullCompileLength(const char* name) {
    BlockArena arena;
    InitArena(&arena);
    const Song* song = CompileScore(&arena, name);
    uint64_t length = song != nullptr ? song->frameCount * bytesPerFrame : 0;
    ReleaseAll(&arena);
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

// One handle of the extended read, checked against the render from the start (pcm, frames
// 0 to its size) and the Song's frame count.
struct ReadCheck {
    intptr_t handle;
    uint64_t frame;      // where the handle reads next
    uint64_t songFrames; // the Song's length
    const std::vector<int16_t>* pcm;
};

// Bytes of the largest read, a few times the piece the plug-in renders at once, and no multiple
// of it; a destination one byte in is not aligned for samples.
constexpr size_t readBytesMost = 3000 * bytesPerFrame;
alignas(int16_t) uint8_t readBuffer[readBytesMost + 1];

// Reads len bytes from the handle into a destination aligned or one byte off: the count must
// be the whole frames asked for or those left, and the PCM what the render from the start gave
// where it reached.
const char* ReadAndCompare(ReadCheck* check, size_t len, bool aligned) {
    uint8_t* dest = readBuffer + (aligned ? 0 : 1);
    size_t got = winampGetExtendedRead_getData(check->handle, reinterpret_cast<char*>(dest), len,
                                               nullptr);
    uint64_t left = check->songFrames - std::min(check->frame, check->songFrames);
    if (got != std::min<uint64_t>(len / bytesPerFrame, left) * bytesPerFrame) {
        return "getData gave other than the whole frames asked for or left";
    }
    uint64_t rendered = check->pcm->size() / 2;
    uint64_t frames = got / bytesPerFrame;
    uint64_t compared =
        check->frame < rendered ? std::min<uint64_t>(frames, rendered - check->frame) : 0;
    if (std::memcmp(dest, check->pcm->data() + 2 * check->frame, compared * bytesPerFrame) != 0) {
        return "getData gave other PCM than the render from the start";
    }
    check->frame += frames;
    return nullptr;
}

// The size of read k from one byte of the input: from a single byte (no whole frame) up to the
// largest read, often not a multiple of a frame, and never the same small size on every read.
size_t ReadSize(uint64_t choice, size_t k) {
    return 1 + (choice * 97 + k * 1543) % readBytesMost;
}

// Reads from the start as far as the render from the start reached, in pieces the input's
// bytes choose, with the killswitch set once on the way.
const char* ReadFromStart(ReadCheck* check, const uint8_t* data, size_t size) {
    uint64_t rendered = check->pcm->size() / 2;
    for (size_t k = 0; check->frame < std::min(rendered + 1, check->songFrames); k++) {
        uint64_t choice = NumberAtEnd(data, size, 8 + k % 16, 1);
        if (k == 3) {
            int killswitch = 1;
            if (winampGetExtendedRead_getData(check->handle, reinterpret_cast<char*>(readBuffer),
                                              readBytesMost, &killswitch) != 0) {
                return "getData gave PCM with the killswitch set";
            }
        }
        const char* fault = ReadAndCompare(check, ReadSize(choice, k), (choice + k) % 2 == 0);
        if (fault != nullptr) {
            return fault;
        }
    }
    return nullptr;
}

// Moves the handle to ms and reads there; a time past the end must leave nothing to read.
const char* SeekAndRead(ReadCheck* check, int milliseconds) {
    if (winampGetExtendedRead_setTime(check->handle, milliseconds) != 1) {
        return "setTime refused a time";
    }
    check->frame = std::min<uint64_t>(
        static_cast<uint64_t>(milliseconds) * framesPerTenMs / 10, check->songFrames);
    return ReadAndCompare(check, readBytesMost, true);
}


// A file of its own for the file information's cache, which knows a file by its name and stamp:
// every input gets a modification time no earlier input had, so no answer comes from the last.
const char* WriteStampedFile(const uint8_t* data, size_t size) {
    static MemoryFile file = {-1, {}};
    static int64_t inputs = 0;
    if (file.descriptor < 0) {
        file.descriptor = memfd_create("stamped", MFD_CLOEXEC);
        if (file.descriptor < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(file.name, sizeof file.name, "/proc/self/fd/%d", file.descriptor);
    }
    ++inputs;
    const timespec times[2] = {{inputs, 0}, {inputs, 0}};
    if (ftruncate(file.descriptor, 0) != 0 ||
        pwrite(file.descriptor, data, size, 0) != static_cast<ssize_t>(size) ||
        futimens(file.descriptor, times) != 0) {
        std::perror("writing the score file");
        std::abort();
    }
    return file.name;
}

struct ErrorSeen {
    int errors;
    trv_diagnostic error;
};

void KeepCheckedError(void* user, const trv_diagnostic* diagnostic) {
    ErrorSeen* seen = static_cast<ErrorSeen*>(user);
    if (diagnostic->severity == TRV_SEVERITY_ERROR) {
        seen->errors++;
        seen->error = *diagnostic;
    } else if (diagnostic->line == 0 || diagnostic->message[0] == '\0') {
        seen->errors += 100; // a warning must stand somewhere and say something
    }
}

// Reads count frames from the player and compares them with the render from the start.
const char* ReadLibraryFrames(trv_player* player, const std::vector<int16_t>& pcm,
                              uint64_t frames, size_t count) {
    static int16_t buffer[2 * readBytesMost];
    uint64_t at = trv_player_position(player);
    size_t expected = static_cast<size_t>(std::min<uint64_t>(count, frames - std::min(at, frames)));
    size_t got = trv_player_read(player, buffer, count);
    if (got != expected) {
        return "a read gave another count than the frames asked for or left";
    }
    if (trv_player_position(player) != at + got) {
        return "a read moved the position by another count than it gave";
    }
    uint64_t compared = std::min<uint64_t>(pcm.size() / 2, at + got);
    if (at < compared && std::memcmp(buffer, pcm.data() + 2 * at, 4 * (compared - at)) != 0) {
        return "a read gave other PCM than a player from the start";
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
    const char* name = WriteMemoryFile(data, size);
    const char* fault = nullptr;
    uint64_t bare = LengthOnly(name, &fault);
    if (fault == nullptr && bare != FullCompileLength(name)) {
        fault = "the length query differs from the length of the full compile";
    }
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

const char* CheckExtendedRead(const uint8_t* data, size_t size, uint32_t frameLimit) {
    const char* name = WriteMemoryFile(data, size);
    const char* fault = nullptr;
    uint64_t length = LengthOnly(name, &fault);
    if (fault != nullptr) {
        return fault;
    }
    int reported = -2, bps = 0, nch = 0, srate = 0;
    intptr_t handle = winampGetExtendedRead_open(name, &reported, &bps, &nch, &srate);
    if (length == 0 || handle == 0) {
        if (handle != 0) {
            winampGetExtendedRead_close(handle);
        }
        return length == 0 && handle != 0   ? "open gave a handle on a score with no music"
               : length != 0 && handle == 0 ? "open refused a score that compiles"
                                            : nullptr;
    }
    int64_t expected = length > INT32_MAX ? -1 : static_cast<int64_t>(length);
    if (reported != expected || bps != bitsPerSample || nch != channelCount ||
        srate != sampleRate) {
        fault = "open reported another size or format than the load's";
    }
    LoadedScore score;
    LoadScore(&score, name, true);
    std::vector<int16_t> pcm(2 * std::min<uint64_t>(frameLimit, score.song->frameCount));
    SynthState state;
    StartSynthState(&state, score.song, score.tables);
    RenderFrames(&state, pcm.data(), static_cast<uint32_t>(pcm.size() / 2));
    ReadCheck check = {handle, 0, score.song->frameCount, &pcm};
    ReadCheck second = check;
    second.handle = winampGetExtendedRead_open(name, nullptr, nullptr, nullptr, nullptr);
    fault = fault != nullptr ? fault : ReadFromStart(&check, data, size);
    uint64_t lengthMs = score.song->frameCount * 10 / framesPerTenMs;
    int times[] = {
        static_cast<int>(NumberAtEnd(data, size, 0, 2) %
                         (static_cast<uint64_t>(frameLimit) * 10 / framesPerTenMs + 1)),
        static_cast<int>(NumberAtEnd(data, size, 4, 4) %
                         std::min<uint64_t>(lengthMs + 2, INT32_MAX)),
        INT32_MAX,
    };
    for (int milliseconds : times) {
        fault = fault != nullptr ? fault : SeekAndRead(&check, milliseconds);
    }
    if (fault == nullptr && winampGetExtendedRead_setTime(handle, -1) != 0) {
        fault = "setTime took a negative time";
    }
    if (second.handle == 0) {
        fault = fault != nullptr ? fault : "a second open of the same file failed";
    } else {
        fault = fault != nullptr ? fault : ReadAndCompare(&second, readBytesMost, false);
        winampGetExtendedRead_close(second.handle);
    }
    winampGetExtendedRead_close(handle);
    ReleaseScore(&score);
    return fault;
}

const char* CheckLibrary(const uint8_t* data, size_t size, uint32_t frameLimit) {
    ErrorSeen seen{0, {}};
    trv_check_memory(data, size, KeepCheckedError, &seen);
    trv_diagnostic error{};
    trv_song* song = trv_song_open_memory(data, size, &error);
    if (seen.errors > 1) {
        return "checking reported more than one error, or a warning without a place or words";
    }
    if ((song == nullptr) != (seen.errors == 1)) {
        return "opening and checking disagree on whether the bytes compile";
    }
    if (song == nullptr) {
        bool same = error.code == seen.error.code && error.line == seen.error.line &&
                    error.column == seen.error.column &&
                    std::strcmp(error.message, seen.error.message) == 0;
        return same && error.code != 0 ? nullptr : "opening gave another error than checking";
    }
    uint64_t frames = trv_song_frames(song);
    trv_player* reference = trv_player_new(song);
    std::vector<int16_t> pcm(2 * std::min<uint64_t>(frameLimit, frames));
    const char* fault = trv_player_read(reference, pcm.data(), pcm.size() / 2) == pcm.size() / 2
                            ? nullptr
                            : "a player from the start gave fewer frames than the length";
    trv_player* player = trv_player_new(song);
    for (size_t step = 0; step < 8 && fault == nullptr; step++) {
        uint64_t choice = NumberAtEnd(data, size, step, 1);
        if (choice % 3 == 0) {
            trv_player_seek(player, NumberAtEnd(data, size, step + 1, 3) % (pcm.size() / 2 + 2));
        }
        fault = ReadLibraryFrames(player, pcm, frames, ReadSize(choice, step) / 4 + 1);
    }
    trv_player_seek(player, UINT64_MAX);
    if (fault == nullptr && (trv_player_position(player) != frames ||
                             ReadLibraryFrames(player, pcm, frames, 16) != nullptr)) {
        fault = "a seek past the end did not stop at the end";
    }
    trv_player_free(player);
    trv_player_free(reference);
    trv_song_free(song);
    return fault;
}

const char* CheckExtendedFileInfo(const uint8_t* data, size_t size) {
    static const char* const keys[] = {"length", "title", "type", "family", "formatinformation",
                                       "samplerate", "bitrate", "bitdepth", "lossless", "artist",
                                       "LENGTH"};
    static const int sizes[] = {1, 2, 5, 64};
    const char* name = WriteStampedFile(data, size);
    trv_song* song = trv_song_open_memory(data, size, nullptr);
    const char* fault = nullptr;
    for (const char* key : keys) {
        char whole[4096];
        int answered = winampGetExtendedFileInfo(name, key, whole, sizeof whole);
        for (int room : sizes) {
            char cut[64];
            std::memset(cut, 'x', sizeof cut);
            if (winampGetExtendedFileInfo(name, key, cut, room) != answered) {
                fault = "an answer depends on the room for it";
            } else if (answered == 1 && (std::memchr(cut, '\0', room) == nullptr ||
                                         std::strncmp(cut, whole, std::strlen(cut)) != 0)) {
                fault = "an answer is not terminated within its room or not cut from the whole";
            }
        }
        wchar_t wide[4096];
        if (winampGetExtendedFileInfo(name, key, whole, 0) != 0) {
            fault = "an answer without room";
        }
        std::wstring wideName(name, name + std::strlen(name));
        if (winampGetExtendedFileInfoW(wideName.c_str(), key, wide, 4096) != answered) {
            fault = "the wide form answers another key";
        }
        if (answered == 1 && std::wstring(wide) != std::wstring(whole, whole + std::strlen(whole))) {
            fault = "the wide form answers otherwise";
        }
        bool lengthKey = std::strcmp(key, "length") == 0;
        if (lengthKey && (answered == 1) != (song != nullptr)) {
            fault = "length is answered exactly for what the library opens";
        }
        if (song != nullptr && lengthKey &&
            std::strtol(whole, nullptr, 10) != trv_song_length_ms(song)) {
            fault = "length differs from the library's";
        }
        char described[4096];
        if (song != nullptr && std::strcmp(key, "formatinformation") == 0 &&
            (trv_song_describe(song, described, sizeof described),
             std::strcmp(described, whole) != 0)) {
            fault = "formatinformation differs from the library's description";
        }
    }
    trv_song_free(song);
    return fault;
}

} // namespace trv
