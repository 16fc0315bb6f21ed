// Songs: a score compiled with its tables into one arena, and what a song tells about itself.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compiler/song_summary.h"
#include "library.h"

namespace trv {

namespace {

// Opens scores as songs and answers questions about them. Both ways of opening end in OpenText,
// which compiles into an arena held by the song and then builds the synth tables in the same
// arena. A song is returned only if both steps succeed and it has at least one frame. Otherwise
// everything is released, and the text is checked again to fill in the caller's error. The query
// functions read the finished song, and most of them answer null with zero or an empty text.
constexpr uint64_t msPerSecond = 1000;
// 1,048,576 bytes. The buffer grows by at most this much before each read, so a file that reports
// no size does not cost a buffer of the largest length at once.
constexpr uint32_t readChunk = 1u << 20;

#ifdef _WIN32
constexpr char titleSeparator = '\\';
#else
constexpr char titleSeparator = '/';
#endif

// Turns a LoadError into null, which OpenText handles in the same way as a failed compile.
const SynthTables* BuildTables(trv_song* song) {
    try {
        return BuildSynthTables(&song->arena, song->song);
    } catch (const LoadError&) {
        return nullptr;
    }
}

// The error of a text that did not compile, exactly as checking it reports it: the compile
// that fails is run again with the warnings pass, which knows the statement around the fault.
struct FirstError {
    trv_diagnostic* error;
};

void KeepError(void* user, const trv_diagnostic* diagnostic) {
    // CheckText passes on warnings too, and they must not overwrite the record. It reports at most
    // one error, so nothing replaces the one kept here.
    if (diagnostic->severity == TRV_SEVERITY_ERROR) {
        *static_cast<FirstError*>(user)->error = *diagnostic;
    }
}

void DescribeFailure(const void* data, size_t size, trv_diagnostic* error) {
    // Filled in beforehand because the check may find no error, for example when only building the
    // tables failed. The caller then still gets a complete diagnostic, and KeepError replaces it
    // if an error is reported.
    FileDiagnostic(error, CompileErrorKind::outOfMemory, nullptr);
    FirstError first{error};
    // The cast loses nothing, since OpenText has already refused sizes above UINT32_MAX.
    CheckText(SourceText{static_cast<const uint8_t*>(data), static_cast<uint32_t>(size)}, false,
              KeepError, &first);
}

trv_song* OpenText(const void* data, size_t size, trv_diagnostic* error) {
    if (size > UINT32_MAX) {
        if (error != nullptr) {
            FileDiagnostic(error, CompileErrorKind::fileTooLarge, nullptr);
        }
        return nullptr;
    }
    trv_song* song = static_cast<trv_song*>(AllocateHeapBlock(sizeof(trv_song), false));
    if (song == nullptr) {
        if (error != nullptr) {
            FileDiagnostic(error, CompileErrorKind::outOfMemory, nullptr);
        }
        return nullptr;
    }
    InitArena(&song->arena);
    song->song = CompileScoreText(&song->arena, data, size);
    // Null tables mark the song as unfinished. They stay null if the compile fails, the song has
    // no frames or BuildTables fails, so the single test below covers all three.
    song->tables = nullptr;
    if (song->song != nullptr && song->song->frameCount > 0) {
        song->tables = BuildTables(song);
    }
    if (song->tables != nullptr) {
        return song;
    }
    // The arena's record lies inside the song's own block, so its blocks must be released before
    // that block is freed. Doing both before DescribeFailure also returns the memory ahead of the
    // second compile.
    ReleaseAll(&song->arena);
    FreeHeapBlock(song);
    if (error != nullptr) {
        DescribeFailure(data, size, error);
    }
    return nullptr;
}

// The whole file, read through the platform layer, which refuses what is no regular file.
CompileErrorKind ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    // Cleared so that a nonzero errno after a failed open is not left over from an earlier call.
    // trv_song_open_file adds the system's reason only when it is nonzero.
    errno = 0;
    PlatformFile* file = OpenFileForReadingUtf8(path);
    if (file == nullptr) {
        return CompileErrorKind::fileCannotOpen;
    }
    CompileErrorKind fault = CompileErrorKind::none;
    uint64_t size = 0;
    if (!GetFileSize(file, &size)) {
        fault = CompileErrorKind::fileCannotRead;
    } else if (size > UINT32_MAX) {
        fault = CompileErrorKind::fileTooLarge;
    } else {
        // A file that reports no size may still hold text (those of /proc do): it is read to
        // its end, as far as a file may be long.
        uint64_t want = size == 0 ? UINT32_MAX : size;
        uint64_t done = 0;
        while (done < want) {
            // The last piece is only what remains: a file of 2.5 MiB is asked for as 1 MiB, 1 MiB
            // and 0.5 MiB.
            uint32_t chunk =
                want - done < readChunk ? static_cast<uint32_t>(want - done) : readChunk;
            // Resizing may move the buffer, so data() is taken afresh for each read.
            bytes->resize(done + chunk);
            int64_t got = ReadFileBytes(file, bytes->data() + done, chunk);
            done += got > 0 ? static_cast<uint64_t>(got) : 0;
            if (got < chunk) {
                break;
            }
        }
        // Drops the part of the last piece that the read did not fill, so the compiler sees only
        // bytes from the file.
        bytes->resize(done);
        // For a file without a reported size, want is the limit and not a length. Reaching it
        // means the text may go on, so the file is refused rather than cut short.
        fault = size == 0 && done == want ? CompileErrorKind::fileTooLarge : fault;
    }
    CloseReadFile(file);
    return fault;
}

} // namespace

} // namespace trv

using namespace trv;

trv_song* trv_song_open_memory(const void* data, size_t size, trv_diagnostic* error) {
    if (data == nullptr) {
        size = 0;
    }
    return OpenText(data, size, error);
}

trv_song* trv_song_open_file(const char* path, trv_diagnostic* error) {
    if (path == nullptr) {
        if (error != nullptr) {
            FileDiagnostic(error, CompileErrorKind::fileCannotOpen, nullptr);
        }
        return nullptr;
    }
    try {
        std::vector<uint8_t> bytes;
        CompileErrorKind fault = ReadWholeFile(path, &bytes);
        if (fault == CompileErrorKind::none) {
            return OpenText(bytes.data(), bytes.size(), error);
        }
        if (error != nullptr) {
            FileDiagnostic(error, fault, nullptr);
            if (fault == CompileErrorKind::fileCannotOpen && errno != 0) {
                // The message is put together in a string of its own because FileDiagnostic clears
                // the record, including the old message, before copying the new one.
                std::string message = std::string(error->message) + ": " + std::strerror(errno);
                FileDiagnostic(error, fault, message.c_str());
            }
        }
    } catch (const std::bad_alloc&) {
        if (error != nullptr) {
            FileDiagnostic(error, CompileErrorKind::outOfMemory, nullptr);
        }
    }
    return nullptr;
}

void trv_song_free(trv_song* song) {
    if (song == nullptr) {
        return;
    }
    ReleaseAll(&song->arena);
    FreeHeapBlock(song);
}

uint64_t trv_song_frames(const trv_song* song) {
    return song == nullptr ? 0 : song->song->frameCount;
}

int32_t trv_song_length_ms(const trv_song* song) {
    // Multiplying before dividing keeps the fraction of a second: 66,150 frames give 1,500 ms. The
    // division rounds down, so 100 frames give 2 ms.
    uint64_t ms = trv_song_frames(song) * msPerSecond / sampleRate;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

int trv_song_summary(const trv_song* song, trv_summary* summary) {
    if (summary == nullptr) {
        return 0;
    }
    *summary = trv_summary{};
    // The summary has already been zeroed, so a null song leaves defined values behind along with
    // the 0.
    if (song == nullptr) {
        return 0;
    }
    SongSummary counts = SummarizeSong(song->song);
    summary->voices = counts.voices;
    summary->patterns = counts.patterns;
    summary->bars = counts.bars;
    summary->tempo_slowest = counts.tempoSlowest;
    summary->tempo_fastest = counts.tempoFastest;
    summary->instruments = counts.instruments;
    return 1;
}

int trv_song_bar_frames(const trv_song* song, uint32_t bar, uint64_t* start, uint64_t* end) {
    // Bars count from 1, and bar 0 must be refused before the subtraction below wraps. barFrames
    // holds a start and an end for each bar, so bar 3 reads entries 4 and 5.
    if (song == nullptr || bar == 0 || bar > song->song->barCount || start == nullptr ||
        end == nullptr) {
        return 0;
    }
    *start = song->song->barFrames[2 * (bar - 1)];
    *end = song->song->barFrames[2 * (bar - 1) + 1];
    return 1;
}

size_t trv_song_describe(const trv_song* song, char* text, size_t capacity) {
    if (song == nullptr) {
        return CopyOut("", 0, text, capacity);
    }
    // Without a buffer the capacity is passed as 0, which makes the call a question about the
    // length only.
    return DescribeSong(song->song, text, text == nullptr ? 0 : capacity);
}

size_t trv_format_length(uint64_t frames, char* text, size_t capacity) {
    return FormatLength(frames, text, text == nullptr ? 0 : capacity);
}

size_t trv_title_from_path(const char* path, char* title, size_t capacity) {
    if (path == nullptr) {
        return CopyOut("", 0, title, capacity);
    }
    const char* separator = std::strrchr(path, titleSeparator);
    // Without a separator the whole path is the name. A path that ends in one gives an empty
    // title, as separator + 1 is then the terminator.
    const char* name = separator == nullptr ? path : separator + 1;
    return CopyOut(name, std::strlen(name), title, capacity);
}
