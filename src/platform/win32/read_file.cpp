// Reading a score file on Win32: a shared-read handle on an existing file on a disk.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace trv {

// The handle itself stands for the file; a valid file handle is never null.
static HANDLE HandleOf(PlatformFile* file) {
    return reinterpret_cast<HANDLE>(file);
}

// Devices (NUL, CON, COM1) and pipes open by name too, but they hand out streams: only a disk
// file is a score.
static PlatformFile* FileOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    return reinterpret_cast<PlatformFile*>(handle);
}

PlatformFile* OpenFileForReading(const char* name) {
    return FileOf(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

PlatformFile* OpenFileForReadingWide(const wchar_t* name) {
    return FileOf(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A name the wide form cannot hold (no valid UTF-8) cannot name a file either.
PlatformFile* OpenFileForReadingUtf8(const char* name) {
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (units <= 0) {
        return nullptr;
    }
    wchar_t* wide = static_cast<wchar_t*>(
        AllocateHeapBlock(static_cast<size_t>(units) * sizeof(wchar_t), false));
    if (wide == nullptr) {
        return nullptr;
    }
    PlatformFile* file = CopyUtf8AsWide(name, wide, static_cast<size_t>(units))
                             ? OpenFileForReadingWide(wide)
                             : nullptr;
    FreeHeapBlock(wide);
    return file;
}

// The last write time in 100 ns units since 1601.
bool GetFileStamp(PlatformFile* file, FileStamp* stamp) {
    FILETIME written;
    if (!GetFileTime(HandleOf(file), nullptr, nullptr, &written) ||
        !GetFileSize(file, &stamp->size)) {
        return false;
    }
    stamp->modified = static_cast<uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    return true;
}

bool GetFileSize(PlatformFile* file, uint64_t* size) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(HandleOf(file), &bytes) || bytes.QuadPart < 0) {
        return false;
    }
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

int64_t ReadFileBytes(PlatformFile* file, void* buffer, uint32_t count) {
    DWORD bytesRead = 0;
    if (!ReadFile(HandleOf(file), buffer, count, &bytesRead, nullptr)) {
        return -1;
    }
    return bytesRead;
}

void CloseReadFile(PlatformFile* file) {
    CloseHandle(HandleOf(file));
}

} // namespace trv
