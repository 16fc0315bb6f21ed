// Writing PCM as a WAV file or raw: a file grows without a name in the directory of its target
// (where the system cannot make one, under a short hidden name that a signal removes) and takes
// the target's name only when complete, so that it appears whole or not at all. A target that
// is a symbolic link is written through the link, and the file replaced lends its permissions.
// Standard output and targets that are not regular files (a device, a pipe) are written in
// place, as streams: the WAV header goes first, from the length known before the render.
#include <cerrno>
#include <filesystem>

#include "platform/platform.h"
#include "player.h"

namespace fs = std::filesystem;

constexpr char standardOutputName[] = "-";
constexpr size_t fileBufferBytes = 1 << 20;

static bool Fail(PcmFile* file, const std::string& reason) {
    if (file->error.empty()) {
        file->error = reason;
    }
    return false;
}

// The device or pipe is opened at once, so that one that cannot be written fails before playing.
static bool OpenStream(PcmFile* file) {
    if (file->target == standardOutputName) {
        trv::UseBinaryStandardOutput();
        file->stream = stdout;
        return true;
    }
    file->stream = OpenInPlace(file->target);
    return file->stream != nullptr || Fail(file, ErrnoReason(errno));
}

static bool LengthKnown(const PcmFile* file) {
    return file->knownBytes != unknownPcmBytes;
}

static bool WriteHeader(PcmFile* file, uint32_t dataBytes) {
    uint8_t header[wavHeaderBytes];
    MakeWavHeader(header, dataBytes);
    return std::fwrite(header, 1, wavHeaderBytes, file->stream) == wavHeaderBytes ||
           Fail(file, ErrnoReason(errno));
}

static std::string DirectoryOf(const PcmFile* file) {
    std::string directory = fs::path(file->path).parent_path().string();
    return directory.empty() ? "." : directory;
}

// An unnamed file where the system makes one; a file under a hidden name otherwise.
static bool OpenNewFile(PcmFile* file) {
    file->stream = CreateUnnamedFile(DirectoryOf(file));
    file->unnamed = file->stream != nullptr;
    if (file->unnamed) {
        return true;
    }
    file->stream = CreateTemporaryFile(DirectoryOf(file), &file->temporary);
    if (file->stream == nullptr) {
        file->temporary.clear();
        return Fail(file, ErrnoReason(errno));
    }
    ArmCleanup(CleanupSlot::partialOutput, file->temporary);
    return true;
}

// Small pieces are gathered into writes of a large buffer in a file of its own; pieces far
// larger than any buffer go to the system as they come, since copying them into one first
// would only add a pass over every byte. Other streams keep the buffer the library gives them.
static void ChooseBuffering(PcmFile* file, PcmPieces pieces, bool stream) {
    if (pieces == PcmPieces::large) {
        std::setvbuf(file->stream, nullptr, _IONBF, 0);
    } else if (!stream) {
        std::setvbuf(file->stream, nullptr, _IOFBF, fileBufferBytes);
    }
}

bool OpenPcmFile(PcmFile* file, const std::string& target, bool raw, uint64_t knownBytes,
                 PcmPieces pieces) {
    bool known = knownBytes != unknownPcmBytes;
    *file = PcmFile{target, target, {}, raw, false, nullptr, 0, knownBytes, noMode, {}};
    if (!raw && known && knownBytes > mostWavDataBytes) {
        return Fail(file, tooLongForWav);
    }
    OutputPlace place{true, target, noMode};
    std::string reason;
    if (target != standardOutputName && !PlaceOutput(target, &place, &reason)) {
        return Fail(file, reason);
    }
    if (place.stream && !raw && !known) {
        return Fail(file, "a WAV of unknown length cannot be written to a stream; use --raw");
    }
    file->path = place.path;
    file->keptMode = place.mode;
    if (!(place.stream ? OpenStream(file) : OpenNewFile(file))) {
        return false;
    }
    ChooseBuffering(file, pieces, place.stream);
    // A file of unknown length takes zeros for its header until the end.
    return raw || WriteHeader(file, known ? static_cast<uint32_t>(knownBytes) : 0);
}

bool WritePcm(PcmFile* file, const uint8_t* bytes, size_t count) {
    if (!file->error.empty()) {
        return false;
    }
    if (!file->raw && file->dataBytes + count > mostWavDataBytes) {
        return Fail(file, tooLongForWav);
    }
    if (std::fwrite(bytes, 1, count, file->stream) != count) {
        return Fail(file, ErrnoReason(errno));
    }
    file->dataBytes += count;
    return true;
}

// A file announced with its length must have reached it exactly.
static bool CameToItsLength(PcmFile* file) {
    return !LengthKnown(file) || file->dataBytes == file->knownBytes ||
           Fail(file, "the plug-in gave another length of PCM than it announced");
}

// The header of a file whose length was not known, written over the zeros it started with.
static bool PutHeader(PcmFile* file) {
    if (LengthKnown(file)) {
        return true;
    }
    if (std::fseek(file->stream, 0, SEEK_SET) != 0) {
        return Fail(file, ErrnoReason(errno));
    }
    return WriteHeader(file, static_cast<uint32_t>(file->dataBytes));
}

static bool IsNewFile(const PcmFile* file) {
    return file->unnamed || !file->temporary.empty();
}

// Everything is on its way to the system, and the file has the permissions it will keep.
static bool Complete(PcmFile* file) {
    if (std::fflush(file->stream) != 0) {
        return Fail(file, ErrnoReason(errno));
    }
    return !IsNewFile(file) || KeepPermissions(file->stream, file->keptMode) ||
           Fail(file, ErrnoReason(errno));
}

// An unnamed file gets a hidden name beside its target first: a link never replaces a file,
// and the rename that follows does so in one step.
static bool NameFile(PcmFile* file) {
    if (!file->unnamed) {
        return true;
    }
    if (!NameUnnamedFile(file->stream, DirectoryOf(file), &file->temporary)) {
        file->temporary.clear();
        return Fail(file, ErrnoReason(errno));
    }
    ArmCleanup(CleanupSlot::partialOutput, file->temporary);
    return true;
}

static bool CloseStream(PcmFile* file) {
    if (file->stream == nullptr) {
        return true;
    }
    std::FILE* stream = file->stream;
    file->stream = nullptr;
    int32_t result = stream == stdout ? std::fflush(stream) : std::fclose(stream);
    return result == 0 || Fail(file, ErrnoReason(errno));
}

bool FinishPcmFile(PcmFile* file) {
    bool written = file->error.empty() && CameToItsLength(file) && (file->raw || PutHeader(file)) &&
                   Complete(file) && NameFile(file);
    written = CloseStream(file) && written;
    if (written && !file->temporary.empty() &&
        !trv::RenameReplacing(file->temporary.c_str(), file->path.c_str())) {
        written = Fail(file, LastRenameReason());
    }
    if (!written) {
        AbandonPcmFile(file);
        return false;
    }
    DisarmCleanup(CleanupSlot::partialOutput);
    file->temporary.clear();
    return true;
}

void AbandonPcmFile(PcmFile* file) {
    if (file->stream != nullptr && file->stream != stdout) {
        std::fclose(file->stream);
    }
    file->stream = nullptr;
    if (!file->temporary.empty()) {
        std::remove(file->temporary.c_str());
        DisarmCleanup(CleanupSlot::partialOutput);
        file->temporary.clear();
    }
}
