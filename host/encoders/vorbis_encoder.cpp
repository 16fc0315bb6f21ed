// Ogg Vorbis through libvorbisenc and libogg: pages go to the file as the encoder fills them,
// so any length streams. The last packet's granule position is the PCM's length, which decoders
// cut the output at.
#include <functional>

#include <vorbis/vorbisenc.h>

#include "encoders/encoder.h"

namespace {

constexpr float sampleScale = 1.0f / 32768.0f;
// oggenc's quality scale, 0 to 10, is libvorbis's tenfold.
constexpr float qualityDivisor = 10.0f;

class VorbisEncoder : public Encoder {
public:
    ~VorbisEncoder() override;
    bool Start(const EncoderStart& start, std::string* error);
    bool Encode(const uint8_t* pcm, size_t frames) override;
    bool Finish() override;

private:
    bool WritePages(bool flush);
    bool Drain();

    PcmFile* file_ = nullptr;
    vorbis_info info_{};
    vorbis_comment comments_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool dspStarted_ = false;
    bool streamStarted_ = false;
};

VorbisEncoder::~VorbisEncoder() {
    if (streamStarted_) {
        ogg_stream_clear(&stream_);
    }
    if (dspStarted_) {
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comments_);
    vorbis_info_clear(&info_);
}

// Every page the stream holds; with flush also a page that is not full yet.
bool VorbisEncoder::WritePages(bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) {
        if (!WritePcm(file_, page.header, static_cast<size_t>(page.header_len)) ||
            !WritePcm(file_, page.body, static_cast<size_t>(page.body_len))) {
            return false;
        }
    }
    return true;
}

bool VorbisEncoder::Start(const EncoderStart& start, std::string* error) {
    file_ = start.file;
    vorbis_info_init(&info_);
    vorbis_comment_init(&comments_);
    if (vorbis_encode_init_vbr(&info_, pcmChannels, pcmSampleRate,
                               static_cast<float>(start.quality) / qualityDivisor) != 0) {
        *error = "the Vorbis encoder could not start at that quality";
        return false;
    }
    vorbis_comment_add_tag(&comments_, "TITLE", start.title.c_str());
    vorbis_comment_add_tag(&comments_, "ENCODER", start.software.c_str());
    vorbis_analysis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
    dspStarted_ = true;
    // A serial number from the title keeps a render's bytes the same from one run to the next.
    ogg_stream_init(&stream_, static_cast<int>(std::hash<std::string>{}(start.title)));
    streamStarted_ = true;
    ogg_packet identification, comment, codebooks;
    vorbis_analysis_headerout(&dsp_, &comments_, &identification, &comment, &codebooks);
    ogg_stream_packetin(&stream_, &identification);
    ogg_stream_packetin(&stream_, &comment);
    ogg_stream_packetin(&stream_, &codebooks);
    // The audio starts on a page of its own, as decoders expect.
    if (!WritePages(true)) {
        *error = file_->error;
        return false;
    }
    return true;
}

// Every block the analysis has ready, as packets, and the pages they fill.
bool VorbisEncoder::Drain() {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
            ogg_stream_packetin(&stream_, &packet);
            if (!WritePages(false)) {
                return false;
            }
        }
    }
    return true;
}

bool VorbisEncoder::Encode(const uint8_t* pcm, size_t frames) {
    while (frames > 0) {
        size_t chunk = std::min(frames, encoderChunkFrames);
        float** channels = vorbis_analysis_buffer(&dsp_, static_cast<int>(chunk));
        for (size_t frame = 0; frame < chunk; ++frame) {
            channels[0][frame] = SampleAt(pcm + frame * pcmBytesPerFrame) * sampleScale;
            channels[1][frame] = SampleAt(pcm + frame * pcmBytesPerFrame + 2) * sampleScale;
        }
        vorbis_analysis_wrote(&dsp_, static_cast<int>(chunk));
        if (!Drain()) {
            return false;
        }
        pcm += chunk * pcmBytesPerFrame;
        frames -= chunk;
    }
    return true;
}

// The end of the PCM makes the last packet, which carries the end of stream.
bool VorbisEncoder::Finish() {
    vorbis_analysis_wrote(&dsp_, 0);
    return Drain() && WritePages(true);
}

} // namespace

std::unique_ptr<Encoder> StartVorbisEncoder(const EncoderStart& start, std::string* error) {
    auto encoder = std::make_unique<VorbisEncoder>();
    if (!encoder->Start(start, error)) {
        return nullptr;
    }
    return encoder;
}
