// The encoders of the compressed formats: each takes the render's PCM in order and hands the
// bytes of its format to the output file as they come, so that any length streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio_file.h"

// What an encoder is told before the first frame.
struct EncoderStart {
    PcmFile* file;         // where the encoded bytes go, through WritePcm
    bool seekable;         // file is a regular file, which may be rewound to finish headers
    int32_t quality;       // within the format's QualityRange
    std::string title;     // the TITLE comment
    std::string software;  // the ENCODER comment: "trvplay VERSION"
    uint64_t knownFrames;  // the PCM's length, or unknownPcmBytes
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // frames of interleaved signed 16-bit little-endian PCM; false with the file's error set.
    virtual bool Encode(const uint8_t* pcm, size_t frames) = 0;
    // Flushes what the encoder holds and completes the stream.
    virtual bool Finish() = 0;
};

// Each returns nullptr with *error set when the encoder cannot start.
std::unique_ptr<Encoder> StartFlacEncoder(const EncoderStart& start, std::string* error);
std::unique_ptr<Encoder> StartVorbisEncoder(const EncoderStart& start, std::string* error);
std::unique_ptr<Encoder> StartOpusEncoder(const EncoderStart& start, std::string* error);

// The sample at pcm (two bytes, little-endian first), whatever the machine's byte order.
inline int16_t SampleAt(const uint8_t* pcm) {
    return static_cast<int16_t>(static_cast<uint16_t>(pcm[0] | pcm[1] << 8));
}
// Frames an encoder converts at a time, into a buffer of its own.
constexpr size_t encoderChunkFrames = 4096;
