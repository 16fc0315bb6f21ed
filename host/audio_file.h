// The audio formats trvplay render writes and the file that takes a render's PCM in one of them:
// WAV (RF64 past 4 GiB), raw PCM, FLAC, Ogg Vorbis and Opus, each appearing whole or not at all,
// with the progress line a terminal shows while it is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "player.h"

enum class AudioFormat : int32_t { wav, raw, flac, vorbis, opus };

// What --quality means for a format: a whole number from least to most, and the default.
struct QualityRange {
    const char* meaning; // e.g. "FLAC level"
    int32_t least;
    int32_t most;
    int32_t standard;
};

// audio_formats.cpp: the table of formats, by name and by extension.
// The format named on the command line (wav, flac, ogg, opus, raw); false when none is.
bool FormatOfName(const std::string& name, AudioFormat* format);
// The format an extension (lower case, without its dot) stands for; false for one of no format
// written.
bool FormatOfExtension(const std::string& extension, AudioFormat* format);
// output_names.cpp: the format an output name the user chose asks for by its extension; false
// with *error holding the hint for an extension of no format written, or of another format than
// --raw's. A name without an extension is WAV (raw PCM with --raw).
bool TargetFormat(const std::string& target, bool raw, AudioFormat* format, std::string* error);
// The extension of the default output name, with its dot.
std::string DefaultExtensionOf(AudioFormat format);
const char* NameOf(AudioFormat format);
// "wav, flac, ogg, opus, raw": for messages that list the formats.
std::string FormatNames();
// False with *reason set when this trvplay was built without the format's library.
bool FormatBuiltIn(AudioFormat format, std::string* reason);
// FLAC, Vorbis and Opus: the formats an encoder makes.
bool IsEncoded(AudioFormat format);
// The range of --quality, or nullptr for a format it does not apply to (WAV, raw).
const QualityRange* QualityOf(AudioFormat format);
// "FLAC level 0-8 (5), ...": each range and its default, for --help.
std::string QualityHelp();

constexpr int32_t defaultQuality = INT32_MIN;

// What a render asks of its output beyond the target's name.
struct AudioSettings {
    AudioFormat format;
    int32_t quality;   // defaultQuality takes the format's own
    std::string title; // the title tag: the name the plug-in gives the score
};

// progress_line.cpp: one line on a terminal, redrawn while a render writes.
struct ProgressLine {
    bool shown;           // standard error is a terminal and --quiet was not given
    std::string label;    // the score, with "2/5 " in front among several
    uint64_t totalFrames; // the output's length, or an estimate of it; 0 when neither is known
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn; // the last redraw
    bool visible;         // a line stands on the terminal
};
// The clock starts: a line appears once the render has taken half a second.
void StartProgress(ProgressLine* line, uint64_t totalFrames);
void ShowProgress(ProgressLine* line, uint64_t frames);
// Clears the line, if one stands, before anything else is printed or the next render starts.
void EndProgress(ProgressLine* line);

// rf64_header.cpp: the header of a WAV past 4 GiB, written first from the known length.
constexpr uint32_t rf64HeaderBytes = 80;
void MakeRf64Header(uint8_t* header, uint64_t dataBytes); // rf64HeaderBytes at header

class Encoder;
// Ends an encoder where its type is known, so that holders need not know it.
struct EncoderDeleter {
    void operator()(Encoder* encoder) const;
};

// audio_file.cpp: the file a render writes, in its format.
struct AudioFile {
    PcmFile file;                     // the bytes of the format, under its name whole or not at all
    AudioSettings settings;
    std::unique_ptr<Encoder, EncoderDeleter> encoder; // FLAC, Vorbis, Opus: PCM into file's bytes
    uint64_t knownFrames;             // announced at the open, or unknownPcmBytes
    uint64_t frames;                  // PCM frames taken so far
    ProgressLine* progress;           // nullptr shows none
};
// Creates the file in its format; with the length known, a WAV past 4 GiB is RF64. False with
// audio->file.error set. The progress line counts towards the known length, or else towards
// the estimate its totalFrames holds.
bool OpenAudioFile(AudioFile* audio, const std::string& target, const AudioSettings& settings,
                   uint64_t knownFrames, PcmPieces pieces, ProgressLine* progress);
// PCM (signed 16-bit little-endian, left first), in whole frames.
bool WriteAudio(AudioFile* audio, const uint8_t* bytes, size_t count);
bool FinishAudioFile(AudioFile* audio);
void AbandonAudioFile(AudioFile* audio);
