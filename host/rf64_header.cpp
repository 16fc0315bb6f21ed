// The header of an RF64 file, the EBU's WAV of 64-bit sizes: the RIFF and data sizes read
// 0xFFFFFFFF and the true ones stand in a ds64 chunk in front of the format chunk. Known before
// the first byte, it is written first, so a pipe takes it as well as a file.
#include "audio_file.h"

constexpr uint32_t ds64ChunkBytes = 28;
constexpr uint32_t sizeInDs64 = 0xFFFFFFFFu;

static void PutLittleEndian(uint8_t* at, uint64_t value, int32_t bytes) {
    for (int32_t index = 0; index < bytes; index++) {
        at[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

void MakeRf64Header(uint8_t* header, uint64_t dataBytes) {
    struct Field {
        uint32_t offset;
        uint64_t value;
        int32_t bytes;
    };
    const Field fields[] = {
        {0, 0x34364652u, 4},                           // "RF64"
        {4, sizeInDs64, 4},
        {8, 0x45564157u, 4},                           // "WAVE"
        {12, 0x34367364u, 4},                          // "ds64"
        {16, ds64ChunkBytes, 4},
        {20, rf64HeaderBytes - 8 + dataBytes, 8},      // bytes after the RIFF size
        {28, dataBytes, 8},
        {36, dataBytes / pcmBytesPerFrame, 8},         // frames
        {44, 0, 4},                                    // no table of other chunk sizes
        {48, 0x20746d66u, 4},                          // "fmt "
        {52, 16, 4},                                   // format chunk size
        {56, 1, 2},                                    // PCM
        {58, pcmChannels, 2},
        {60, pcmSampleRate, 4},
        {64, pcmSampleRate * pcmBytesPerFrame, 4},     // bytes per second
        {68, pcmBytesPerFrame, 2},                     // block alignment
        {70, pcmBitsPerSample, 2},
        {72, 0x61746164u, 4},                          // "data"
        {76, sizeInDs64, 4},
    };
    for (const Field& field : fields) {
        PutLittleEndian(header + field.offset, field.value, field.bytes);
    }
}
