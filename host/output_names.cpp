// Where a render goes: the default name beside the score, a name inside an output directory, and
// the checks that keep a chosen name honest about its format and away from the score itself.
#include <algorithm>
#include <filesystem>

#include "audio_file.h"

namespace fs = std::filesystem;

// Extensions of formats that trvplay does not write; the hint names the tools that do.
static const char* const otherFormats[] = {
    "mp3", "mp2", "spx", "m4a", "mp4", "aac", "ac3", "wma", "mka", "webm", "aif",
    "aiff", "aifc", "au", "snd", "caf", "w64", "rf64", "wv", "ape", "voc", "amr",
};

static std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(character >= 'A' && character <= 'Z' ? character + 32 : character);
    });
    return text;
}

// The extension without its dot, in lower case; empty when there is none.
static std::string ExtensionOf(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    return LowerCase(extension.empty() ? extension : extension.substr(1));
}

static bool IsOneOf(const std::string& extension, std::span<const char* const> list) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

std::string DefaultTarget(const std::string& score, const std::string& extension) {
    // x.wav becomes x.wav.wav: the output never takes the score's own name.
    if (ExtensionOf(score) == extension.substr(1)) {
        return score + extension;
    }
    return fs::path(score).replace_extension(extension).string();
}

std::string TargetInDirectory(const std::string& directory, const std::string& score,
                              const std::string& extension) {
    return (fs::path(directory) / DefaultTarget(fs::path(score).filename().string(), extension))
        .string();
}

bool IsDirectoryName(const std::string& output) {
    std::error_code error;
    return fs::path(output).filename().empty() || fs::is_directory(output, error);
}

bool TargetFormat(const std::string& target, bool raw, AudioFormat* format, std::string* error) {
    std::string extension = ExtensionOf(target);
    if (IsOneOf(extension, otherFormats)) {
        *error = target + ": trvplay writes " + FormatNames() + "; for ." + extension +
                 " pipe the WAV into a converter, e.g. 'trvplay render SCORE -o - | ffmpeg -i - " +
                 target + "' or '... | sox -t wav - " + target + "'";
        return false;
    }
    if (extension.empty()) {
        *format = raw ? AudioFormat::raw : AudioFormat::wav;
        return true;
    }
    if (!FormatOfExtension(extension, format)) {
        *error = target + ": ." + extension + " is not a format trvplay writes (" + FormatNames() +
                 "); give the name one of their extensions, or --format=FORMAT";
        return false;
    }
    if (raw && *format != AudioFormat::raw) {
        *error = target + ": --raw writes headerless PCM, not " + NameOf(*format) +
                 "; name it .raw or drop --raw";
        return false;
    }
    return true;
}

bool IsSameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return fs::equivalent(first, second, error);
}
