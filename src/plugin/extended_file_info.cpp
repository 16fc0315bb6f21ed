// Extended file information: the media library, the playlist and the file information dialog
// ask for one key at a time. Both forms answer in narrow text first (UTF-8 for the W form, whose
// name arrives wide), and the W form then widens the answer.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "plugin/file_details.h"
#include "plugin/file_info.h"
#include "plugin/winamp.h"

namespace trv {

namespace {

// The longest answer is a title, which is cut as GetFileInfo cuts it.
constexpr size_t answerCapacity = fileInfoTitleCapacity;

enum class Key { unknown, title, type, family, formatInformation, length, sampleRate, bitrate,
                 bitDepth, lossless };

struct KeyName {
    const char* name;
    Key key;
};

constexpr KeyName keyNames[] = {
    {"title", Key::title},
    {"type", Key::type},
    {"family", Key::family},
    {"formatinformation", Key::formatInformation},
    {"length", Key::length},
    {"samplerate", Key::sampleRate},
    {"bitrate", Key::bitrate},
    {"bitdepth", Key::bitDepth},
    {"lossless", Key::lossless},
};

constexpr const char* audioType = "0";
constexpr const char* familyName = "Tarvel score";

// Hosts write keys in lower case, but the case is not what tells keys apart.
bool SameKey(const char* asked, const char* known) {
    for (; *asked != '\0' && *known != '\0'; ++asked, ++known) {
        if (std::tolower(static_cast<unsigned char>(*asked)) != *known) {
            return false;
        }
    }
    return *asked == *known;
}

Key FindKey(const char* asked) {
    for (const KeyName& known : keyNames) {
        if (SameKey(asked, known.name)) {
            return known.key;
        }
    }
    return Key::unknown;
}

void Write(char* answer, const char* text) {
    std::snprintf(answer, answerCapacity, "%s", text);
}

void WriteNumber(char* answer, int32_t number) {
    std::snprintf(answer, answerCapacity, "%d", number);
}

// Title, type, family and the description are told for any score file; the rest only for one
// that can be played, as GetFileInfo gives no length for the others.
bool AnswerKey(Key key, const FileDetails& details, const char* name, char* answer) {
    switch (key) {
    case Key::title: TitleFromPath(name, answer); return true;
    case Key::type: Write(answer, audioType); return true;
    case Key::family: Write(answer, familyName); return true;
    case Key::formatInformation: Write(answer, details.formatInformation); return true;
    default: break;
    }
    if (!details.playable) {
        return false;
    }
    switch (key) {
    case Key::length: WriteNumber(answer, details.lengthMs); return true;
    case Key::sampleRate: WriteNumber(answer, sampleRate); return true;
    case Key::bitrate: WriteNumber(answer, kilobitsPerSecond); return true;
    case Key::bitDepth: WriteNumber(answer, bitsPerSample); return true;
    case Key::lossless: Write(answer, "1"); return true;
    default: return false;
    }
}

// The opened file is closed here; name is what the cache knows the file by and what the title
// is taken from.
bool AnswerFromFile(PlatformFile* file, const char* name, bool wideName, Key key, char* answer) {
    if (file == nullptr) {
        return false;
    }
    FileDetails details;
    return LookUpFileDetails(file, name, wideName, &details) &&
           AnswerKey(key, details, name, answer);
}

// A UTF-8 byte that continues a character rather than starting one.
bool ContinuesCharacter(char byte) {
    constexpr unsigned char continuationMask = 0xC0;
    constexpr unsigned char continuationBits = 0x80;
    return (static_cast<unsigned char>(byte) & continuationMask) == continuationBits;
}

// The answer into the host's room; one that does not fit is cut before the character that
// would not fit whole, so that the host never gets half a character.
void CopyAnswer(const char* answer, char* value, size_t room) {
    size_t length = std::strlen(answer);
    if (length >= room) {
        length = room - 1;
        while (length > 0 && ContinuesCharacter(answer[length])) {
            --length;
        }
    }
    std::memcpy(value, answer, length);
    value[length] = '\0';
}

} // namespace

} // namespace trv

using namespace trv;

int winampGetExtendedFileInfo(const char* fileName, const char* key, char* value, int valueSize) {
    if (fileName == nullptr || key == nullptr || value == nullptr || valueSize <= 0) {
        return 0;
    }
    Key known = FindKey(key);
    char answer[answerCapacity];
    if (known == Key::unknown ||
        !AnswerFromFile(OpenFileForReading(fileName), fileName, false, known, answer)) {
        return 0;
    }
    CopyAnswer(answer, value, static_cast<size_t>(valueSize));
    return 1;
}

int winampGetExtendedFileInfoW(const wchar_t* fileName, const char* key, wchar_t* value,
                               int valueSize) {
    if (fileName == nullptr || key == nullptr || value == nullptr || valueSize <= 0) {
        return 0;
    }
    Key known = FindKey(key);
    if (known == Key::unknown) {
        return 0;
    }
    char* name = CopyWideAsUtf8(fileName);
    if (name == nullptr) {
        return 0;
    }
    char answer[answerCapacity];
    bool answered = AnswerFromFile(OpenFileForReadingWide(fileName), name, true, known, answer) &&
                    CopyUtf8AsWide(answer, value, static_cast<size_t>(valueSize));
    FreeHeapBlock(name);
    return answered ? 1 : 0;
}
