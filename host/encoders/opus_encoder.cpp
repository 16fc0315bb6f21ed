// Opus through libopusenc, which resamples the 44,100 Hz PCM to Opus's 48 kHz itself, records
// the input rate in the header and sets the pre-skip and the final granule position, so that
// decoders give back the Song's length.
#include <functional>
#include <vector>

#include <opus/opusenc.h>

#include "encoders/encoder.h"

namespace {

constexpr int32_t bitsPerKilobit = 1000;
constexpr int32_t monoAndStereoFamily = 0;

class OggOpusWriter : public Encoder {
public:
    ~OggOpusWriter() override {
        if (encoder_ != nullptr) {
            ope_encoder_destroy(encoder_);
        }
        if (comments_ != nullptr) {
            ope_comments_destroy(comments_);
        }
    }

    bool Start(const EncoderStart& start, std::string* error);
    bool Encode(const uint8_t* pcm, size_t frames) override;
    bool Finish() override;

private:
    bool Failed(int32_t result, const char* doing);

    PcmFile* file_ = nullptr;
    OggOpusComments* comments_ = nullptr;
    OggOpusEnc* encoder_ = nullptr;
    std::vector<opus_int16> samples_;
};

int WriteBytes(void* client, const unsigned char* bytes, opus_int32 count) {
    return WritePcm(static_cast<PcmFile*>(client), bytes, static_cast<size_t>(count)) ? 0 : 1;
}

// The file is closed by its owner.
int LeaveOpen(void*) {
    return 0;
}

const OpusEncCallbacks callbacks = {WriteBytes, LeaveOpen};

bool OggOpusWriter::Start(const EncoderStart& start, std::string* error) {
    file_ = start.file;
    comments_ = ope_comments_create();
    if (comments_ == nullptr || ope_comments_add(comments_, "TITLE", start.title.c_str()) != 0 ||
        ope_comments_add(comments_, "ENCODER", start.software.c_str()) != 0) {
        *error = "the Opus encoder could not be made (out of memory)";
        return false;
    }
    int result = OPE_OK;
    encoder_ = ope_encoder_create_callbacks(&callbacks, file_, comments_, pcmSampleRate,
                                            pcmChannels, monoAndStereoFamily, &result);
    if (encoder_ == nullptr) {
        *error = std::string("the Opus encoder could not start: ") + ope_strerror(result);
        return false;
    }
    // A serial number from the title keeps a render's bytes the same from one run to the next.
    auto serial = static_cast<opus_int32>(std::hash<std::string>{}(start.title));
    result = ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(serial));
    if (result == OPE_OK) {
        result = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(start.quality * bitsPerKilobit));
    }
    if (result != OPE_OK) {
        *error = std::string("the Opus encoder could not be set up: ") + ope_strerror(result);
        return false;
    }
    samples_.resize(encoderChunkFrames * pcmChannels);
    return true;
}

// A failed write has set the file's reason already; otherwise libopusenc's is it.
bool OggOpusWriter::Failed(int32_t result, const char* doing) {
    if (file_->error.empty()) {
        file_->error =
            std::string("the Opus encoder failed ") + doing + ": " + ope_strerror(result);
    }
    return false;
}

bool OggOpusWriter::Encode(const uint8_t* pcm, size_t frames) {
    while (frames > 0) {
        size_t chunk = std::min(frames, encoderChunkFrames);
        for (size_t index = 0; index < chunk * pcmChannels; ++index) {
            samples_[index] = SampleAt(pcm + 2 * index);
        }
        int result = ope_encoder_write(encoder_, samples_.data(), static_cast<int>(chunk));
        if (result != OPE_OK || !file_->error.empty()) {
            return Failed(result, "while encoding");
        }
        pcm += chunk * pcmBytesPerFrame;
        frames -= chunk;
    }
    return true;
}

bool OggOpusWriter::Finish() {
    int result = ope_encoder_drain(encoder_);
    return (result == OPE_OK && file_->error.empty()) || Failed(result, "at the end");
}

} // namespace

std::unique_ptr<Encoder> StartOpusEncoder(const EncoderStart& start, std::string* error) {
    auto encoder = std::make_unique<OggOpusWriter>();
    if (!encoder->Start(start, error)) {
        return nullptr;
    }
    return encoder;
}
