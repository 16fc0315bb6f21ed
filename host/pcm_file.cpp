// Writing PCM as a WAV file or raw: a file grows under a short hidden name beside its target and
// is renamed into place when complete, so that it appears whole or not at all, and a signal
// removes it. Standard output and targets that are not plain files (a device, a pipe) cannot be
// renamed over or rewound: a WAV whose length is known has its header written first and streams
// like raw PCM; one whose length is not is gathered in memory and written in one go at the end.
#include <cerrno>
#include <filesystem>

#include "platform/platform.h"
#include "player.h"

namespace fs = std::filesystem;

constexpr char standardOutputName[] = "-";
constexpr size_t fileBufferBytes = 1 << 20;

static bool IsSpecialFile(const std::string& target) {
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    return fs::exists(status) && !fs::is_regular_file(status);
}

static bool Fail(PcmFile* file, const std::string& reason) {
    if (file->error.empty()) {
        file->error = reason;
    }
    return false;
}

// The device or pipe is opened at once, so that one that cannot be written fails before playing.
static bool OpenInPlace(PcmFile* file) {
    if (file->target == standardOutputName) {
        trv::UseBinaryStandardOutput();
        file->stream = stdout;
        return true;
    }
    file->stream = std::fopen(file->target.c_str(), "wb");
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

// The header's room is taken now and filled once the size is known, unless it is known already.
static bool OpenTemporary(PcmFile* file) {
    std::string directory = fs::path(file->target).parent_path().string();
    file->stream = CreateTemporaryFile(directory, &file->temporary);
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
static void ChooseBuffering(PcmFile* file, PcmPieces pieces) {
    if (pieces == PcmPieces::large) {
        std::setvbuf(file->stream, nullptr, _IONBF, 0);
    } else if (!file->temporary.empty()) {
        std::setvbuf(file->stream, nullptr, _IOFBF, fileBufferBytes);
    }
}

bool OpenPcmFile(PcmFile* file, const std::string& target, bool raw, uint64_t knownBytes,
                 PcmPieces pieces) {
    bool inPlace = target == standardOutputName || IsSpecialFile(target);
    bool known = knownBytes != unknownPcmBytes;
    *file = PcmFile{target, {}, raw, inPlace && !raw && !known, nullptr, {}, 0, knownBytes, {}};
    if (!raw && known && knownBytes > mostWavDataBytes) {
        return Fail(file, tooLongForWav);
    }
    if (!(inPlace ? OpenInPlace(file) : OpenTemporary(file))) {
        return false;
    }
    ChooseBuffering(file, pieces);
    // A file that grows beside its target without a known length takes zeros for its header
    // until the end; a gathered one gets it at the end.
    if (raw || file->inMemory) {
        return true;
    }
    return WriteHeader(file, known ? static_cast<uint32_t>(knownBytes) : 0);
}

bool WritePcm(PcmFile* file, const uint8_t* bytes, size_t count) {
    if (!file->error.empty()) {
        return false;
    }
    if (!file->raw && file->dataBytes + count > mostWavDataBytes) {
        return Fail(file, tooLongForWav);
    }
    if (file->inMemory) {
        file->memory.insert(file->memory.end(), bytes, bytes + count);
    } else if (std::fwrite(bytes, 1, count, file->stream) != count) {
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

// The header, and for a gathered file its PCM, in front of what was written; a header written
// first from the known length stands.
static bool PutHeader(PcmFile* file) {
    if (LengthKnown(file)) {
        return true;
    }
    bool rewind = !file->temporary.empty();
    if (rewind && std::fseek(file->stream, 0, SEEK_SET) != 0) {
        return Fail(file, ErrnoReason(errno));
    }
    if (!WriteHeader(file, static_cast<uint32_t>(file->dataBytes))) {
        return false;
    }
    size_t gathered = file->memory.size();
    if (gathered > 0 && std::fwrite(file->memory.data(), 1, gathered, file->stream) != gathered) {
        return Fail(file, ErrnoReason(errno));
    }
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
    bool written = file->error.empty() && CameToItsLength(file) && (file->raw || PutHeader(file));
    written = CloseStream(file) && written;
    if (written && !file->temporary.empty() &&
        !trv::RenameReplacing(file->temporary.c_str(), file->target.c_str())) {
        written = Fail(file, LastRenameReason());
    }
    if (!written) {
        AbandonPcmFile(file);
        return false;
    }
    DisarmCleanup(CleanupSlot::partialOutput);
    file->temporary.clear();
    file->memory.clear();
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
    file->memory.clear();
}
