// The formats trvplay render writes: their names on the command line, the extensions that
// choose them, the library each needs and what --quality means for it.
#include <algorithm>

#include "audio_file.h"

struct FormatEntry {
    AudioFormat format;
    const char* name;             // --format=NAME
    const char* extensions[2];    // lower case, without the dot; the first names default outputs
    const char* library;          // nullptr when trvplay writes it itself
    bool builtIn;                 // the library was found when trvplay was built
    QualityRange quality;         // meaning is nullptr for a format without one
};

#ifdef TRV_HAVE_FLAC
constexpr bool flacBuiltIn = true;
#else
constexpr bool flacBuiltIn = false;
#endif
#ifdef TRV_HAVE_VORBIS
constexpr bool vorbisBuiltIn = true;
#else
constexpr bool vorbisBuiltIn = false;
#endif
#ifdef TRV_HAVE_OPUS
constexpr bool opusBuiltIn = true;
#else
constexpr bool opusBuiltIn = false;
#endif

// The defaults are those of flac, oggenc and opusenc.
static const FormatEntry formatTable[] = {
    {AudioFormat::wav, "wav", {"wav", nullptr}, nullptr, true, {nullptr, 0, 0, 0}},
    {AudioFormat::flac, "flac", {"flac", nullptr}, "libFLAC", flacBuiltIn,
     {"FLAC level", 0, 8, 5}},
    {AudioFormat::vorbis, "ogg", {"ogg", "oga"}, "libvorbisenc", vorbisBuiltIn,
     {"Vorbis quality", 0, 10, 3}},
    {AudioFormat::opus, "opus", {"opus", nullptr}, "libopusenc", opusBuiltIn,
     {"Opus kbit/s", 6, 512, 96}},
    {AudioFormat::raw, "raw", {"raw", "pcm"}, nullptr, true, {nullptr, 0, 0, 0}},
};

static const FormatEntry& EntryOf(AudioFormat format) {
    return *std::find_if(std::begin(formatTable), std::end(formatTable),
                         [format](const FormatEntry& entry) { return entry.format == format; });
}

bool FormatOfName(const std::string& name, AudioFormat* format) {
    for (const FormatEntry& entry : formatTable) {
        if (name == entry.name) {
            *format = entry.format;
            return true;
        }
    }
    return false;
}

bool FormatOfExtension(const std::string& extension, AudioFormat* format) {
    for (const FormatEntry& entry : formatTable) {
        for (const char* known : entry.extensions) {
            if (known != nullptr && extension == known) {
                *format = entry.format;
                return true;
            }
        }
    }
    return false;
}

std::string DefaultExtensionOf(AudioFormat format) {
    return std::string(".") + EntryOf(format).extensions[0];
}

const char* NameOf(AudioFormat format) {
    return EntryOf(format).name;
}

std::string FormatNames() {
    std::string names;
    for (const FormatEntry& entry : formatTable) {
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    return names;
}

bool FormatBuiltIn(AudioFormat format, std::string* reason) {
    const FormatEntry& entry = EntryOf(format);
    if (!entry.builtIn) {
        *reason = std::string("this trvplay was built without ") + entry.library + ", so it " +
                  "cannot write " + entry.name + "; write WAV and convert it";
    }
    return entry.builtIn;
}

const QualityRange* QualityOf(AudioFormat format) {
    const FormatEntry& entry = EntryOf(format);
    return entry.quality.meaning != nullptr ? &entry.quality : nullptr;
}

bool IsEncoded(AudioFormat format) {
    return EntryOf(format).library != nullptr;
}

std::string QualityHelp() {
    std::string help;
    for (const FormatEntry& entry : formatTable) {
        const QualityRange& range = entry.quality;
        if (range.meaning != nullptr) {
            help += (help.empty() ? "" : ", ") + std::string(range.meaning) + " " +
                    std::to_string(range.least) + "-" + std::to_string(range.most) + " (" +
                    std::to_string(range.standard) + ")";
        }
    }
    return help;
}
