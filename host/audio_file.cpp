// The file a render writes, in the format it asked for: WAV and raw PCM go to the PCM file as
// they are (a WAV past 4 GiB with an RF64 header in front), the compressed formats through
// their encoder, which runs on the thread that writes, fed the PCM in order. Whatever the
// format, the PCM file makes the output appear whole or not at all.
#include <sys/stat.h>

#include "audio_file.h"
#include "encoders/encoder.h"

constexpr char softwareName[] = "trvplay " TRV_VERSION;

// A regular file of our own, still empty, can be rewound to complete a header; a pipe or a
// device cannot, and standard output may be a file that others write into as well.
static bool IsSeekable(std::FILE* stream) {
    struct stat status;
    return stream != stdout && fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) &&
           std::ftell(stream) == 0;
}

void EncoderDeleter::operator()(Encoder* encoder) const {
    delete encoder;
}

// Without any encoder library the start is not read at all.
static std::unique_ptr<Encoder> StartEncoder([[maybe_unused]] const EncoderStart& start,
                                             AudioFormat format, std::string* error) {
    switch (format) {
#ifdef TRV_HAVE_FLAC
    case AudioFormat::flac:
        return StartFlacEncoder(start, error);
#endif
#ifdef TRV_HAVE_VORBIS
    case AudioFormat::vorbis:
        return StartVorbisEncoder(start, error);
#endif
#ifdef TRV_HAVE_OPUS
    case AudioFormat::opus:
        return StartOpusEncoder(start, error);
#endif
    default:
        FormatBuiltIn(format, error);
        return nullptr;
    }
}

static bool OpenEncoded(AudioFile* audio, const std::string& target) {
    if (!OpenPcmFile(&audio->file, target, true, unknownPcmBytes, PcmPieces::small)) {
        return false;
    }
    const QualityRange* range = QualityOf(audio->settings.format);
    int32_t quality = audio->settings.quality;
    EncoderStart start{&audio->file,
                       IsSeekable(audio->file.stream),
                       quality == defaultQuality ? range->standard : quality,
                       audio->settings.title,
                       softwareName,
                       audio->knownFrames};
    std::string error;
    audio->encoder.reset(StartEncoder(start, audio->settings.format, &error).release());
    if (audio->encoder == nullptr) {
        AbandonPcmFile(&audio->file);
        audio->file.error = error;
        return false;
    }
    return true;
}

// The RF64 header goes in front of the PCM, which the PCM file then counts as raw bytes.
static bool OpenRf64(AudioFile* audio, const std::string& target, uint64_t dataBytes,
                     PcmPieces pieces) {
    uint8_t header[rf64HeaderBytes];
    MakeRf64Header(header, dataBytes);
    return OpenPcmFile(&audio->file, target, true, rf64HeaderBytes + dataBytes, pieces) &&
           WritePcm(&audio->file, header, rf64HeaderBytes);
}

bool OpenAudioFile(AudioFile* audio, const std::string& target, const AudioSettings& settings,
                   uint64_t knownFrames, PcmPieces pieces, ProgressLine* progress) {
    audio->settings = settings;
    audio->encoder.reset();
    audio->knownFrames = knownFrames;
    audio->frames = 0;
    audio->progress = progress;
    bool known = knownFrames != unknownPcmBytes;
    uint64_t knownBytes = known ? knownFrames * pcmBytesPerFrame : unknownPcmBytes;
    bool opened = false;
    if (settings.format == AudioFormat::raw) {
        opened = OpenPcmFile(&audio->file, target, true, knownBytes, pieces);
    } else if (settings.format == AudioFormat::wav) {
        opened = known && knownBytes > mostWavDataBytes
                     ? OpenRf64(audio, target, knownBytes, pieces)
                     : OpenPcmFile(&audio->file, target, false, knownBytes, pieces);
    } else {
        opened = OpenEncoded(audio, target);
    }
    // Without a known length the line counts towards the caller's estimate, if it gave one.
    if (opened && progress != nullptr) {
        StartProgress(progress, known ? knownFrames : progress->totalFrames);
    }
    return opened;
}

bool WriteAudio(AudioFile* audio, const uint8_t* bytes, size_t count) {
    size_t frames = count / pcmBytesPerFrame;
    bool written = audio->encoder != nullptr ? audio->encoder->Encode(bytes, frames)
                                             : WritePcm(&audio->file, bytes, count);
    audio->frames += frames;
    if (written && audio->progress != nullptr) {
        ShowProgress(audio->progress, audio->frames);
    }
    return written;
}

bool FinishAudioFile(AudioFile* audio) {
    bool encoded = audio->encoder == nullptr || audio->encoder->Finish();
    audio->encoder.reset();
    EndProgress(audio->progress);
    if (!encoded) {
        AbandonPcmFile(&audio->file);
        return false;
    }
    return FinishPcmFile(&audio->file);
}

// The encoder goes first: it must not write into a file that is gone.
void AbandonAudioFile(AudioFile* audio) {
    audio->encoder.reset();
    EndProgress(audio->progress);
    AbandonPcmFile(&audio->file);
}
