// Reads a score whole through VFSFile (any transport Audacious has) and compiles it from
// memory, so what plays is what was read, even when the file changes or goes away meanwhile.
#include "score_source.h"

#include <cstdint>
#include <vector>

#include <libaudcore/audstrings.h>
#include <libaudcore/runtime.h>

namespace trv_audacious {
namespace {

// The longest text libtrv compiles; reading stops beyond it rather than filling memory.
constexpr int64_t kLargestScoreBytes = int64_t{2} << 30;
constexpr int64_t kReadChunkBytes = int64_t{1} << 20;

enum class ReadResult { kRead, kFailed, kTooLarge };

// VFSFile::read_all stops at 16 MB; a score may be longer, so the file is read in chunks
// until its end.
ReadResult ReadWhole(VFSFile& file, std::vector<char>& text) {
    // Probing may have read the opening bytes of the same file.
    if (file.ftell() != 0 && file.fseek(0, VFS_SEEK_SET) != 0) {
        return ReadResult::kFailed;
    }
    // The size is only a hint (a stream has none, a folder a meaningless one) until the first
    // read has shown that the file reads at all.
    const int64_t size = file.fsize();
    if (size > 0 && size <= kLargestScoreBytes) {
        text.reserve(static_cast<size_t>(size));
    }
    for (;;) {
        const size_t used = text.size();
        text.resize(used + kReadChunkBytes);
        const int64_t got = file.fread(text.data() + used, 1, kReadChunkBytes);
        text.resize(used + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0) {
            return file.feof() ? ReadResult::kRead : ReadResult::kFailed;
        }
        if (size > kLargestScoreBytes || static_cast<int64_t>(text.size()) > kLargestScoreBytes) {
            return ReadResult::kTooLarge;
        }
    }
}

void LogFault(const char* uri, const trv_diagnostic& error) {
    const std::string name = LocalName(uri);
    if (error.line == 0) {
        AUDERR("%s: %s\n", name.c_str(), error.message);
    } else {
        AUDERR("%s:%u:%u: %s\n", name.c_str(),
               static_cast<unsigned>(error.line), static_cast<unsigned>(error.column),
               error.message);
    }
}

}  // namespace

std::string LocalName(const char* uri) {
    StringBuf path = uri_to_filename(uri);
    if (path) {
        return std::string(path);
    }
    return std::string(str_decode_percent(uri));
}

SongPtr OpenScore(const char* uri, VFSFile& file) {
    std::vector<char> text;
    switch (ReadWhole(file, text)) {
    case ReadResult::kFailed:
        // The VFS has logged the system's reason already.
        AUDERR("%s: cannot read the score\n", LocalName(uri).c_str());
        return nullptr;
    case ReadResult::kTooLarge:
        AUDERR("%s: the score is larger than %d GiB\n", LocalName(uri).c_str(),
               static_cast<int>(kLargestScoreBytes >> 30));
        return nullptr;
    case ReadResult::kRead:
        break;
    }
    trv_diagnostic error{};
    SongPtr song(trv_song_open_memory(text.data(), text.size(), &error));
    if (!song) {
        LogFault(uri, error);
    }
    return song;
}

}  // namespace trv_audacious
