// The WAV header of trvplay's files: RIFF/WAVE with one PCM format chunk and one data chunk.
#include "player.h"

static void PutLittleEndian(uint8_t* at, uint32_t value, int32_t bytes) {
    for (int32_t index = 0; index < bytes; index++) {
        at[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

void MakeWavHeader(uint8_t* header, uint32_t dataBytes) {
    struct Field {
        uint32_t offset;
        uint32_t value;
        int32_t bytes;
    };
    const Field fields[] = {
        {0, 0x46464952u, 4},                       // "RIFF"
        {4, wavHeaderBytes - 8 + dataBytes, 4},    // bytes after this field
        {8, 0x45564157u, 4},                       // "WAVE"
        {12, 0x20746d66u, 4},                      // "fmt "
        {16, 16, 4},                               // format chunk size
        {20, 1, 2},                                // PCM
        {22, pcmChannels, 2},
        {24, pcmSampleRate, 4},
        {28, pcmSampleRate * pcmBytesPerFrame, 4}, // bytes per second
        {32, pcmBytesPerFrame, 2},                 // block alignment
        {34, pcmBitsPerSample, 2},
        {36, 0x61746164u, 4},                      // "data"
        {40, dataBytes, 4},
    };
    for (const Field& field : fields) {
        PutLittleEndian(header + field.offset, field.value, field.bytes);
    }
}
