// FLAC through libFLAC's stream encoder. The length is announced before the first frame, so the
// STREAMINFO written first is right even on a pipe; a regular file is rewound at the end for the
// MD5 sum and frame sizes, which only a file can take.
#include <cerrno>
#include <vector>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include "encoders/encoder.h"

namespace {

// Owns one libFLAC metadata object. The encoder keeps a pointer to the block and not a copy, so
// this must outlive the encoder: ~FlacEncoder deletes the encoder in its body, and only afterwards
// are the members destroyed.
struct MetadataBlock {
    FLAC__StreamMetadata* block;
    ~MetadataBlock() {
        if (block != nullptr) {
            FLAC__metadata_object_delete(block);
        }
    }
};

// Start must succeed before Encode is called, and Finish comes last. The file is borrowed and must
// stay open until then, since libFLAC writes to it through the callbacks below.
class FlacEncoder : public Encoder {
public:
    ~FlacEncoder() override {
        if (encoder_ != nullptr) {
            FLAC__stream_encoder_delete(encoder_);
        }
    }

    bool Start(const EncoderStart& start, std::string* error);
    bool Encode(const uint8_t* pcm, size_t frames) override;
    bool Finish() override;

private:
    bool Failed(const char* doing);

    PcmFile* file_ = nullptr;
    FLAC__StreamEncoder* encoder_ = nullptr;
    MetadataBlock comments_{nullptr};
    std::vector<FLAC__int32> samples_;
};

// The client pointer is the PcmFile that Start gave to libFLAC. A fatal status makes the running
// libFLAC call fail, which brings Encode or Finish to Failed.
FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                          size_t bytes, uint32_t, uint32_t, void* client) {
    return WritePcm(static_cast<PcmFile*>(client), buffer, bytes)
               ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
               : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus SeekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                     void* client) {
    PcmFile* file = static_cast<PcmFile*>(client);
    // Records the system's reason at once, so that Failed keeps it instead of the encoder's more
    // general state.
    if (fseeko(file->stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
        file->error = ErrnoReason(errno);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus TellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                        void* client) {
    off_t where = ftello(static_cast<PcmFile*>(client)->stream);
    // The check comes before the cast, which would turn -1 into a huge offset.
    if (where < 0) {
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    }
    *offset = static_cast<FLAC__uint64>(where);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The entry's text is allocated by the first call. The final false hands that memory to the block
// without copying it, so nothing is freed here.
bool AddComment(FLAC__StreamMetadata* block, const char* name, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name,
                                                                          value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false);
}

bool FlacEncoder::Start(const EncoderStart& start, std::string* error) {
    file_ = start.file;
    encoder_ = FLAC__stream_encoder_new();
    comments_.block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The null checks come first so that AddComment never gets a null block. Whatever was made
    // before a failure is left to the destructors.
    if (encoder_ == nullptr || comments_.block == nullptr ||
        !AddComment(comments_.block, "TITLE", start.title) ||
        !AddComment(comments_.block, "ENCODER", start.software)) {
        *error = "the FLAC encoder could not be made (out of memory)";
        return false;
    }
    FLAC__StreamMetadata* metadata[] = {comments_.block};
    // libFLAC takes settings only before the stream is initialised, and the chain stops at the
    // first one refused.
    bool set = FLAC__stream_encoder_set_channels(encoder_, pcmChannels) &&
               FLAC__stream_encoder_set_bits_per_sample(encoder_, pcmBitsPerSample) &&
               FLAC__stream_encoder_set_sample_rate(encoder_, pcmSampleRate) &&
               FLAC__stream_encoder_set_compression_level(encoder_,
                                                          static_cast<uint32_t>(start.quality)) &&
               FLAC__stream_encoder_set_metadata(encoder_, metadata, 1);
    // With no estimate set, STREAMINFO carries a total of 0, which FLAC defines as unknown.
    if (set && start.knownFrames != unknownPcmBytes) {
        set = FLAC__stream_encoder_set_total_samples_estimate(encoder_, start.knownFrames);
    }
    if (!set) {
        *error = "the FLAC encoder could not be set up";
        return false;
    }
    // Initialising already writes the stream's first bytes through WriteBytes. Seek and tell are
    // given together or not at all, because libFLAC refuses a seek callback without a tell
    // callback. Without them the output is written strictly forwards.
    FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        encoder_, WriteBytes, start.seekable ? SeekTo : nullptr,
        start.seekable ? TellWhere : nullptr, nullptr, file_);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        *error = std::string("the FLAC encoder could not start: ") +
                 FLAC__StreamEncoderInitStatusString[status];
        return false;
    }
    // Encode fills this buffer by index without growing it, so it must hold a full chunk for all
    // channels.
    samples_.resize(encoderChunkFrames * pcmChannels);
    return true;
}

// A failed write has set the file's reason already; otherwise the encoder's state is it.
bool FlacEncoder::Failed(const char* doing) {
    // Only the first reason is kept. The constant false lets callers return this call's result
    // directly.
    if (file_->error.empty()) {
        file_->error = std::string("the FLAC encoder failed ") + doing + ": " +
                       FLAC__stream_encoder_get_resolved_state_string(encoder_);
    }
    return false;
}

// Splits the input into chunks that fit samples_: 10,000 frames go as 4096, 4096 and 1808. Zero
// frames succeed without calling libFLAC.
bool FlacEncoder::Encode(const uint8_t* pcm, size_t frames) {
    while (frames > 0) {
        size_t chunk = std::min(frames, encoderChunkFrames);
        for (size_t index = 0; index < chunk * pcmChannels; ++index) {
            // Samples are two bytes wide, so sample 3 is read from bytes 6 and 7. Widening to 32
            // bits keeps the sign.
            samples_[index] = SampleAt(pcm + 2 * index);
        }
        // The count is in frames, not in single samples, although the buffer is interleaved.
        if (!FLAC__stream_encoder_process_interleaved(encoder_, samples_.data(),
                                                      static_cast<uint32_t>(chunk))) {
            return Failed("while encoding");
        }
        pcm += chunk * pcmBytesPerFrame;
        frames -= chunk;
    }
    return true;
}

bool FlacEncoder::Finish() {
    // Finishing encodes the samples libFLAC still holds and, on a seekable file, goes back through
    // SeekTo to update STREAMINFO.
    return FLAC__stream_encoder_finish(encoder_) || Failed("at the end");
}

} // namespace

std::unique_ptr<Encoder> StartFlacEncoder(const EncoderStart& start, std::string* error) {
    auto encoder = std::make_unique<FlacEncoder>();
    // On failure the partly started encoder is destroyed on return, and its destructor copes with
    // whichever parts are still null.
    if (!encoder->Start(start, error)) {
        return nullptr;
    }
    return encoder;
}
