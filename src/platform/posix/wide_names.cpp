// Wide names and text on POSIX: wchar_t holds code points; names are opened as their UTF-8
// bytes. glibc's iconv does the conversions, so no encoder of our own has to be trusted.
#include <cerrno>
#include <cstring>
#include <cwchar>

#include <iconv.h>

#include "platform/platform.h"

namespace trv {

namespace {

constexpr size_t utf8BytesPerCodePoint = 4;
const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);

// Converts all inBytes of input; false on invalid input or when output runs out.
bool Convert(const char* to, const char* from, const char* input, size_t inBytes, char* output,
             size_t outBytes, size_t* written) {
    iconv_t converter = iconv_open(to, from);
    if (converter == noConverter) {
        return false;
    }
    char* in = const_cast<char*>(input);
    char* out = output;
    size_t outLeft = outBytes;
    size_t result = iconv(converter, &in, &inBytes, &out, &outLeft);
    iconv_close(converter);
    *written = outBytes - outLeft;
    return result != static_cast<size_t>(-1);
}

} // namespace

char* CopyWideAsUtf8(const wchar_t* text) {
    size_t units = std::wcslen(text);
    size_t capacity = units * utf8BytesPerCodePoint + 1;
    char* copy = static_cast<char*>(AllocateHeapBlock(capacity, false));
    if (copy == nullptr) {
        return nullptr;
    }
    size_t written = 0;
    if (!Convert("UTF-8", "WCHAR_T", reinterpret_cast<const char*>(text), units * sizeof(wchar_t),
                 copy, capacity - 1, &written)) {
        FreeHeapBlock(copy);
        return nullptr;
    }
    copy[written] = '\0';
    return copy;
}

// Each UTF-8 byte gives at most one code point, so a wide copy of the whole text needs no more
// units than it has bytes; the cut comes afterwards.
bool CopyUtf8AsWide(const char* text, wchar_t* wide, size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    size_t bytes = std::strlen(text);
    wchar_t* whole = static_cast<wchar_t*>(AllocateHeapBlock((bytes + 1) * sizeof(wchar_t), false));
    if (whole == nullptr) {
        return false;
    }
    size_t written = 0;
    bool converted =
        Convert("WCHAR_T", "UTF-8", text, bytes, reinterpret_cast<char*>(whole),
                bytes * sizeof(wchar_t), &written);
    if (converted) {
        size_t units = written / sizeof(wchar_t);
        if (units > capacity - 1) {
            units = capacity - 1;
        }
        std::memcpy(wide, whole, units * sizeof(wchar_t));
        wide[units] = L'\0';
    }
    FreeHeapBlock(whole);
    return converted;
}

PlatformFile* OpenFileForReadingWide(const wchar_t* name) {
    char* utf8 = CopyWideAsUtf8(name);
    if (utf8 == nullptr) {
        return nullptr;
    }
    PlatformFile* file = OpenFileForReading(utf8);
    FreeHeapBlock(utf8);
    return file;
}

// Names are bytes here, and UTF-8 by convention.
PlatformFile* OpenFileForReadingUtf8(const char* name) {
    return OpenFileForReading(name);
}

} // namespace trv
