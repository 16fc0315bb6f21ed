// Writing PCM as a WAV file or raw: a file grows under a short hidden name beside its target and
// is renamed into place when complete, so that it appears whole or not at all, and a signal
// removes it. Standard output and targets that are not plain files (a device, a pipe) cannot be
// renamed over or rewound: WAV for them is gathered in memory and written in one go at the end,
// while raw PCM, which has no header to wait for, goes straight through.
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

// The header's room is taken now and filled once the size is known.
static bool OpenTemporary(PcmFile* file) {
    std::string directory = fs::path(file->target).parent_path().string();
    file->stream = CreateTemporaryFile(directory, &file->temporary);
    if (file->stream == nullptr) {
        file->temporary.clear();
        return Fail(file, ErrnoReason(errno));
    }
    ArmCleanup(CleanupSlot::partialOutput, file->temporary);
    std::setvbuf(file->stream, nullptr, _IOFBF, fileBufferBytes);
    uint8_t header[wavHeaderBytes] = {};
    if (!file->raw && std::fwrite(header, 1, wavHeaderBytes, file->stream) != wavHeaderBytes) {
        return Fail(file, ErrnoReason(errno));
    }
    return true;
}

bool OpenPcmFile(PcmFile* file, const std::string& target, bool raw) {
    bool inPlace = target == standardOutputName || IsSpecialFile(target);
    *file = PcmFile{target, {}, raw, inPlace && !raw, nullptr, {}, 0, {}};
    return inPlace ? OpenInPlace(file) : OpenTemporary(file);
}

bool WritePcm(PcmFile* file, const uint8_t* bytes, size_t count) {
    if (!file->error.empty()) {
        return false;
    }
    if (!file->raw && file->dataBytes + count > mostWavDataBytes) {
        return Fail(file, "too long for a WAV file; use --raw");
    }
    if (file->inMemory) {
        file->memory.insert(file->memory.end(), bytes, bytes + count);
    } else if (std::fwrite(bytes, 1, count, file->stream) != count) {
        return Fail(file, ErrnoReason(errno));
    }
    file->dataBytes += count;
    return true;
}

// The header, and for a gathered file its PCM, in front of what was written.
static bool PutHeader(PcmFile* file) {
    uint8_t header[wavHeaderBytes];
    MakeWavHeader(header, static_cast<uint32_t>(file->dataBytes));
    bool rewind = !file->temporary.empty();
    if (rewind && std::fseek(file->stream, 0, SEEK_SET) != 0) {
        return Fail(file, ErrnoReason(errno));
    }
    if (std::fwrite(header, 1, wavHeaderBytes, file->stream) != wavHeaderBytes) {
        return Fail(file, ErrnoReason(errno));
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
    bool written = file->error.empty() && (file->raw || PutHeader(file));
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
