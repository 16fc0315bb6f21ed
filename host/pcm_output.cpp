// The output module trvplay lends the plug-in: it takes PCM as fast as it comes and stores it as
// a WAV file (or raw PCM), written under a temporary name and renamed into place when complete.
// Standard output and targets that are not plain files (a device, a pipe) cannot be renamed
// over or rewound: for them the PCM is kept in memory and written in one go at the end.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "player.h"

constexpr uint32_t wavHeaderBytes = 44;
// Writing to a file is instant: there is always room for far more than one block.
constexpr int32_t ampleRoom = 1 << 20;
constexpr size_t fileBufferBytes = 1 << 20;

struct PcmOutput {
    std::string target;              // final name; "-" is standard output
    std::string temporary;           // where the file grows until it is complete
    bool raw;                        // no header
    std::FILE* file;                 // the temporary file, or the target itself in memory mode
    bool toMemory;                   // standard output or a special file: PCM gathered in memory
    std::vector<uint8_t> memory;     // the PCM gathered for such a target
    std::atomic<uint64_t> dataBytes; // PCM bytes accepted so far
    std::atomic<bool> writeFailed;   // a write did not go through
    std::string openError;           // why Open failed
};

static PcmOutput output;

// Only a plain file, or a name not yet taken, is written under a temporary name.
static bool IsSpecialFile(const std::string& target) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(target, error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

void PrepareOutput(const std::string& target, bool raw) {
    output.target = target;
    output.temporary = target + ".trvplay-partial";
    output.raw = raw;
    output.toMemory = target == "-" || IsSpecialFile(target);
}

const std::string& OutputOpenError() {
    return output.openError;
}

static void PutLittleEndian(uint8_t* at, uint32_t value, int32_t bytes) {
    for (int32_t index = 0; index < bytes; index++) {
        at[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

// RIFF/WAVE with one PCM format chunk and one data chunk of dataBytes.
static void MakeWavHeader(uint8_t* header, uint32_t dataBytes) {
    struct Field {
        uint32_t offset;
        uint32_t value;
        int32_t bytes;
    };
    const Field fields[] = {
        {0, 0x46464952u, 4},                              // "RIFF"
        {4, wavHeaderBytes - 8 + dataBytes, 4},           // bytes after this field
        {8, 0x45564157u, 4},                              // "WAVE"
        {12, 0x20746d66u, 4},                             // "fmt "
        {16, 16, 4},                                      // format chunk size
        {20, 1, 2},                                       // PCM
        {22, channelCount, 2},
        {24, sampleRate, 4},
        {28, sampleRate * bytesPerFrame, 4},              // bytes per second
        {32, bytesPerFrame, 2},                           // block alignment
        {34, bitsPerSample, 2},
        {36, 0x61746164u, 4},                             // "data"
        {40, dataBytes, 4},
    };
    for (const Field& field : fields) {
        PutLittleEndian(header + field.offset, field.value, field.bytes);
    }
}

static int32_t Open(int32_t rate, int32_t channels, int32_t bits, int32_t, int32_t) {
    if (rate != sampleRate || channels != channelCount || bits != bitsPerSample) {
        output.openError = "the plug-in asked for an unsupported output format";
        return -1;
    }
    output.dataBytes = 0;
    output.writeFailed = false;
    output.memory.clear();
    bool standardOutput = output.target == "-";
    if (standardOutput) {
        trv::UseBinaryStandardOutput();
        output.file = stdout;
        return 0;
    }
    // A special target is opened now, so that one that cannot be written fails before playing.
    if (output.toMemory) {
        output.file = std::fopen(output.target.c_str(), "wb");
        if (output.file == nullptr) {
            output.openError = "cannot open for writing";
        }
        return output.file == nullptr ? -1 : 0;
    }
    output.file = std::fopen(output.temporary.c_str(), "wb");
    if (output.file == nullptr) {
        output.openError = "cannot create " + output.temporary;
        return -1;
    }
    std::setvbuf(output.file, nullptr, _IOFBF, fileBufferBytes);
    // Room for the header, filled in once the size is known.
    uint8_t header[wavHeaderBytes] = {};
    if (!output.raw && std::fwrite(header, 1, wavHeaderBytes, output.file) != wavHeaderBytes) {
        output.writeFailed = true;
    }
    return 0;
}

static int32_t Write(char* buffer, int32_t length) {
    if (length <= 0) {
        return 0;
    }
    size_t count = static_cast<size_t>(length);
    if (output.toMemory) {
        output.memory.insert(output.memory.end(), buffer, buffer + count);
    } else if (output.file == nullptr || std::fwrite(buffer, 1, count, output.file) != count) {
        output.writeFailed = true;
        return 1;
    }
    output.dataBytes += count;
    return 0;
}

static int32_t CanWrite() {
    return ampleRoom;
}

// What was written counts as played at once.
static int32_t IsPlaying() {
    return 0;
}

static int32_t WrittenMs() {
    return static_cast<int32_t>(output.dataBytes.load() * 1000 / (sampleRate * bytesPerFrame));
}

static void Close() {}
static void Config(void*) {}
static void About(void*) {}
static void Init() {}
static void Quit() {}
static int32_t Pause(int32_t) {
    return 0;
}
static void SetVolume(int32_t) {}
static void SetPan(int32_t) {}
static void Flush(int32_t) {}

static char outputDescription[] = "trvplay file writer";

static Out_Module outputModule = {
    .version = 0x10,
    .description = outputDescription,
    .id = 0,
    .hMainWindow = nullptr,
    .hDllInstance = nullptr,
    .Config = Config,
    .About = About,
    .Init = Init,
    .Quit = Quit,
    .Open = Open,
    .Close = Close,
    .Write = Write,
    .CanWrite = CanWrite,
    .IsPlaying = IsPlaying,
    .Pause = Pause,
    .SetVolume = SetVolume,
    .SetPan = SetPan,
    .Flush = Flush,
    .GetOutputTime = WrittenMs,
    .GetWrittenTime = WrittenMs,
};

Out_Module* OutputModule() {
    return &outputModule;
}

// Standard output or the special file gets the header and the gathered PCM in one go.
static bool FinishInMemory(const uint8_t* header, std::string* error) {
    bool standardOutput = output.file == stdout;
    std::FILE* stream = output.file;
    bool written = output.raw || std::fwrite(header, 1, wavHeaderBytes, stream) == wavHeaderBytes;
    written = written && std::fwrite(output.memory.data(), 1, output.memory.size(), stream) ==
                             output.memory.size();
    written = (standardOutput ? std::fflush(stream) : std::fclose(stream)) == 0 && written;
    output.file = nullptr;
    output.memory.clear();
    if (!written) {
        *error = standardOutput ? "cannot write to standard output" : "cannot write the file";
        return false;
    }
    return true;
}

// The header goes in front of the PCM, then the whole file takes the target's name.
static bool FinishFile(const uint8_t* header, std::string* error) {
    bool written = !output.writeFailed;
    if (!output.raw) {
        written = written && std::fseek(output.file, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, wavHeaderBytes, output.file) == wavHeaderBytes;
    }
    written = std::fclose(output.file) == 0 && written;
    output.file = nullptr;
    if (!written) {
        *error = "cannot write " + output.temporary;
        AbandonOutput();
        return false;
    }
    if (!trv::RenameReplacing(output.temporary.c_str(), output.target.c_str())) {
        *error = "cannot rename " + output.temporary + " to " + output.target;
        AbandonOutput();
        return false;
    }
    return true;
}

bool FinishOutput(std::string* error) {
    uint64_t dataBytes = output.dataBytes.load();
    if (!output.raw && dataBytes > UINT32_MAX - (wavHeaderBytes - 8)) {
        *error = "too long for a WAV file; use --raw";
        AbandonOutput();
        return false;
    }
    uint8_t header[wavHeaderBytes];
    MakeWavHeader(header, static_cast<uint32_t>(dataBytes));
    return output.toMemory ? FinishInMemory(header, error) : FinishFile(header, error);
}

void AbandonOutput() {
    if (output.file != nullptr && output.file != stdout) {
        std::fclose(output.file);
    }
    output.file = nullptr;
    if (!output.toMemory) {
        std::remove(output.temporary.c_str());
    }
    output.memory.clear();
}
